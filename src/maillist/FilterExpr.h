#pragma once

#include "DataSet.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Filter expressions of the text table: a small condition language parsed
// into a tree and checked against the dataset's fields.
//
//   expression  := conjunction { OR conjunction }
//   conjunction := negation { AND negation }
//   negation    := NOT comparison | comparison
//   comparison  := primary [ relop primary ]          relop: = <> < > <= >=
//   primary     := NULL | True | False | symbol | [name] | 'text' | number
//                | ( expression )
//
// Keywords ignore ASCII letter case; an unquoted word is a field name.
// Comparisons are byte-wise on the text (letter case counts, '*' is an
// ordinary character); a text is greater than NULL; a text compared with
// True or False is converted to a number. Every error is an EDatabaseError
// with the message of the rule that failed; a text that is not a number
// compared with True/False raises EVariantError.

POSMERAN_DECLARE_EXCEPTION(EVariantError);

class TFakeFilterExpr {
public:
    enum class Kind { Field, Constant, Operator };
    enum class Op { None, Equal, NotEqual, Greater, Less, GreaterEqual, LessEqual, Not, And, Or };
    enum class ConstKind { Text, True, False, Null };

    struct Node {
        Kind kind = Kind::Constant;
        Op op = Op::None;
        ConstKind constKind = ConstKind::Text;
        QByteArray value; // field name or constant text
        Node *left = nullptr;
        Node *right = nullptr;
        // AND and OR hold all the operands of a chain such as a AND b AND c
        // side by side: a long chain must not nest one level per operand,
        // or checking and evaluating it would recurse that deep.
        std::vector<Node *> operands;
        int column = -1; // the field's column, resolved by the check
    };

    TFakeFilterExpr(TDataSet *dataSet, TFilterOptions options)
        : m_dataSet(dataSet), m_options(options) {}

    Node *NewNode(Kind kind);
    Node *Root() const { return m_root; }
    void SetRoot(Node *root) { m_root = root; }
    TFilterOptions Options() const { return m_options; }

    // Checks the tree from the root against the dataset's fields.
    void Check();
    // Evaluates the tree on one record; `cell` gives a column's text.
    bool Evaluate(const std::function<QByteArray(int column)> &cell) const;

private:
    void checkCondition(Node *node);
    void checkComparison(Node *node);
    TField *lookUp(const Node *node, bool needBoolean);
    bool condition(const Node *node, const std::function<QByteArray(int)> &cell) const;

    TDataSet *m_dataSet;
    TFilterOptions m_options;
    std::vector<std::unique_ptr<Node>> m_nodes;
    Node *m_root = nullptr;
};

class TFakeExprParser {
public:
    // Parentheses may nest this deep. Parsing, checking and evaluating
    // recurse once per level, so the limit keeps any text off the end of
    // the stack; deeper nesting is a filter error.
    static constexpr int kMaxNesting = 200;

    // Parses and checks `text` for `dataSet`; throws EDatabaseError when the
    // text is not a valid expression for it.
    TFakeExprParser(TDataSet *dataSet, TFilterOptions options, const QString &text);

    const TFakeFilterExpr &FilterExpr() const { return m_expr; }
    bool Evaluate(const std::function<QByteArray(int column)> &cell) const {
        return m_expr.Evaluate(cell);
    }

private:
    enum class Token { End, Symbol, Name, Literal, LParen, RParen, RelOp, Other };

    void nextToken();
    TFakeFilterExpr::Node *parseExpression();
    TFakeFilterExpr::Node *parseConjunction();
    TFakeFilterExpr::Node *parseNegation();
    TFakeFilterExpr::Node *parseComparison();
    TFakeFilterExpr::Node *parsePrimary();
    bool isKeyword(const char *word) const;
    QString tokenDescription() const;

    TFakeFilterExpr m_expr;
    QByteArray m_text;
    int m_pos = 0;
    Token m_token = Token::End;
    QByteArray m_tokenText; // the value: symbol, name or literal text
    int m_tokenStart = 0;
    TFakeFilterExpr::Op m_relOp = TFakeFilterExpr::Op::None;
    QByteArray m_trueWord = "True";
    QByteArray m_falseWord = "False";
    int m_depth = 0; // open parentheses around the current token
};
