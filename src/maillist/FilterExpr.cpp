/*
 * Parses a filter text into a node tree owned by TFakeFilterExpr and evaluates it per record. The
 * TFakeExprParser constructor does all the work: it reads the first token, parses by recursive
 * descent with OR binding loosest, then AND, NOT, comparison and primary, requires the input to
 * end, then Check resolves each field name to a column index and rejects forms the evaluator
 * cannot handle. Evaluate walks the tree for one record, reading cell bytes by column through a
 * callback. Two texts compare bytewise, other pairs numerically. Errors from parsing and checking
 * throw EDatabaseError with messages that quote the offending token.
 */
#include "FilterExpr.h"

#include "StrGrid.h"

#include <cstring>

namespace {

using Node = TFakeFilterExpr::Node;
using Kind = TFakeFilterExpr::Kind;
using Op = TFakeFilterExpr::Op;
using ConstKind = TFakeFilterExpr::ConstKind;

// String literals are cut to this many bytes after their doubled quotes are undone.
constexpr int kMaxStringLiteral = 256;

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool startsSymbol(unsigned char c) {
    // A digit or '-' never starts a symbol; those begin a number token instead.
    return isLetter(c) || c == '_' || (c >= 0x81 && c <= 0xFE);
}
// Bytes of 0x80 and above continue a symbol: the system code page is UTF-8,
// a multi-byte code page, so a field name may hold any letter.
bool continuesSymbol(unsigned char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c >= 0x80;
}
bool isNumberChar(unsigned char c) {
    // Sign and exponent characters continue a number, so "1e-5" is one token; the text is only
    // checked when toNumber converts it.
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

bool isComparison(Op op) {
    return op == Op::Equal || op == Op::NotEqual || op == Op::Greater || op == Op::Less ||
           op == Op::GreaterEqual || op == Op::LessEqual;
}

// Every parse and check error leaves through this throw.
void fail(const QString &message) {
    throw EDatabaseError(message);
}

} // namespace

// ---- TFakeFilterExpr ------------------------------------------------------

Node *TFakeFilterExpr::NewNode(Kind kind) {
    // The vector owns the nodes; their pointers stay valid when it grows, because only the
    // unique_ptr objects move.
    m_nodes.push_back(std::make_unique<Node>());
    m_nodes.back()->kind = kind;
    return m_nodes.back().get();
}

TField *TFakeFilterExpr::lookUp(const Node *node, bool needBoolean) {
    // A node that is not a field is looked up by its value as text: an
    // operator's name is empty.
    QByteArray name;
    if (node->kind != Kind::Operator)
        name = node->value;
    const QString fieldName = TextFromBytes(name);
    TField *field = m_dataSet->FindField(fieldName);
    if (!field)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    if (field->FieldKind() != TFieldKind::fkData &&
        field->FieldKind() != TFieldKind::fkInternalCalc)
        fail(QStringLiteral("Field '%1' cannot be used in a filter expression").arg(fieldName));
    if (needBoolean && field->DataType() != TFieldType::ftBoolean)
        fail(QStringLiteral("Field '%1' is not of type Boolean").arg(fieldName));
    return field;
}

void TFakeFilterExpr::Check() {
    if (Node *root = Root())
        checkCondition(root);
}

void TFakeFilterExpr::checkCondition(Node *node) {
    switch (node->kind) {
    case Kind::Field:
        // A bare name as a whole condition must be a Boolean field; its column is kept for
        // evaluation.
        node->column = lookUp(node, true)->Index();
        return;
    case Kind::Constant:
        // A constant standing alone as a condition, such as 'x' or NULL, is rejected.
        fail(QStringLiteral("Incorrectly formed filter expression"));
        return;
    case Kind::Operator:
        break;
    }
    switch (node->op) {
    case Op::And:
    case Op::Or:
        for (Node *operand : node->operands)
            checkCondition(operand);
        return;
    case Op::Not:
        checkCondition(node->left);
        return;
    default:
        checkComparison(node);
    }
}

void TFakeFilterExpr::checkComparison(Node *node) {
    Node *left = node->left;
    Node *right = node->right;
    // The swap is local only: "'a' = Name" looks Name up as the field, while the node keeps its
    // operand order for evaluation.
    if (right->kind == Kind::Field && left->kind != Kind::Field)
        std::swap(left, right);
    // Whatever lands on the left is looked up as a field, so with two constants such as "'a' =
    // 'b'" the name a must be a field.
    left->column = lookUp(left, false)->Index();
    // A field on the right is resolved too; a constant on the right needs no column, and NULL is
    // allowed only with = and <>.
    if (right->kind == Kind::Field)
        right->column = lookUp(right, false)->Index();
    else if (right->kind == Kind::Constant && right->constKind == ConstKind::Null &&
             node->op != Op::Equal && node->op != Op::NotEqual)
        fail(QStringLiteral("NULL only allowed with '=' and '<>'"));
}

namespace {

struct Value {
    enum class Type { Text, Number, Null } type = Type::Null;
    QByteArray text;
    double number = 0;
};

double toNumber(const Value &v) {
    if (v.type == Value::Type::Number)
        return v.number;
    bool ok = false;
    // Trimmed, so " 12 " converts to 12; text that is not a number throws EVariantError.
    const double d = v.text.trimmed().toDouble(&ok);
    if (!ok)
        throw EVariantError(
            QStringLiteral("Could not convert variant of type (String) into type (Double)"));
    return d;
}

// <0, 0, >0 as `a` is smaller than, equal to or greater than `b`.
int compareValues(const Value &a, const Value &b) {
    using T = Value::Type;
    // NULL sorts below any other value and equals only NULL. A field always yields text (see
    // valueOf), so "Name = NULL" is false and "Name <> NULL" true for every record.
    if (a.type == T::Null || b.type == T::Null) {
        if (a.type == b.type)
            return 0;
        return a.type == T::Null ? -1 : 1;
    }
    // Unsigned bytewise order with a shorter prefix first: "ab" < "abc" and "b" > "abc".
    if (a.type == T::Text && b.type == T::Text) {
        const qsizetype common = std::min(a.text.size(), b.text.size());
        const int c =
            common ? std::memcmp(a.text.constData(), b.text.constData(), size_t(common)) : 0;
        if (c != 0)
            return c;
        return a.text.size() < b.text.size() ? -1 : (a.text.size() > b.text.size() ? 1 : 0);
    }
    // Reached when either side is a number, which only TRUE and FALSE constants produce; the text
    // side is converted and throws if it is not numeric.
    const double x = toNumber(a);
    const double y = toNumber(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

Value valueOf(const Node *node, const std::function<QByteArray(int)> &cell) {
    Value v;
    if (node->kind == Kind::Field) {
        v.type = Value::Type::Text;
        // The callback gives the record's bytes in the column Check stored.
        v.text = cell(node->column);
        return v;
    }
    switch (node->constKind) {
    case ConstKind::Text:
        v.type = Value::Type::Text;
        // Number tokens also become text constants, so "Age > 9" compares bytes: "10" is less than
        // "9" because '1' sorts before '9'.
        v.text = node->value;
        break;
    case ConstKind::True:
        v.type = Value::Type::Number;
        v.number = 1;
        break;
    case ConstKind::False:
        v.type = Value::Type::Number;
        v.number = 0;
        break;
    case ConstKind::Null:
        break;
    }
    return v;
}

} // namespace

bool TFakeFilterExpr::condition(const Node *node,
                                const std::function<QByteArray(int)> &cell) const {
    if (node->kind != Kind::Operator)
        return false; // only Boolean fields stand alone, and a text table has none
    switch (node->op) {
    case Op::Not:
        return !condition(node->left, cell);
    case Op::And:
        // AND and OR stop at the first operand that settles the result, evaluating left to right.
        for (const Node *operand : node->operands)
            if (!condition(operand, cell))
                return false;
        return true;
    case Op::Or:
        for (const Node *operand : node->operands)
            if (condition(operand, cell))
                return true;
        return false;
    default:
        break;
    }
    // Only the six comparison operators reach this point.
    const int c = compareValues(valueOf(node->left, cell), valueOf(node->right, cell));
    switch (node->op) {
    case Op::Equal:
        return c == 0;
    case Op::NotEqual:
        return c != 0;
    case Op::Greater:
        return c > 0;
    case Op::Less:
        return c < 0;
    case Op::GreaterEqual:
        return c >= 0;
    case Op::LessEqual:
        return c <= 0;
    default:
        return false;
    }
}

bool TFakeFilterExpr::Evaluate(const std::function<QByteArray(int)> &cell) const {
    const Node *root = Root();
    // A tree without a root lets no record pass.
    return root && condition(root, cell);
}

// ---- TFakeExprParser ------------------------------------------------------

TFakeExprParser::TFakeExprParser(TDataSet *dataSet, TFilterOptions options, const QString &text)
    : m_expr(dataSet, options), m_text(text.toUtf8()) {
    // One token of lookahead is read before parsing; Check runs last, so names are resolved only
    // for a fully parsed tree.
    nextToken();
    m_expr.SetRoot(parseExpression());
    // Leftover input such as "A = 'x' B" is rejected here.
    if (m_token != Token::End)
        fail(QStringLiteral("Filter expression incorrectly terminated"));
    m_expr.Check();
}

void TFakeExprParser::nextToken() {
    const auto at = [this](int i) -> unsigned char {
        return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0;
    };
    // Bytes 1 to 32 count as blanks; a zero byte is not skipped and ends in the invalid character
    // error.
    while (m_pos < m_text.size() && at(m_pos) >= 1 && at(m_pos) <= 32)
        ++m_pos;
    m_tokenStart = m_pos;
    m_tokenText.clear();
    m_relOp = Op::None;
    if (m_pos >= m_text.size()) {
        m_token = Token::End;
        return;
    }
    const unsigned char c = at(m_pos);
    if (startsSymbol(c)) {
        int p = m_pos + 1;
        while (p < m_text.size() && continuesSymbol(at(p)))
            ++p;
        m_tokenText = m_text.mid(m_pos, p - m_pos);
        m_pos = p;
        m_token = Token::Symbol;
    } else if (c == '[') {
        // Brackets allow names holding blanks or operator characters; a ']' cannot appear inside
        // one.
        const int close = int(m_text.indexOf(']', m_pos + 1));
        if (close < 0)
            fail(QStringLiteral("Unterminated field name"));
        m_tokenText = m_text.mid(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
        m_token = Token::Name;
    } else if (c == '\'') {
        int p = m_pos + 1;
        for (;;) {
            if (p >= m_text.size())
                fail(QStringLiteral("Unterminated string constant"));
            if (at(p) == '\'') {
                // A doubled quote stands for one quote: 'it''s' gives it's.
                if (at(p + 1) == '\'' && p + 1 < m_text.size()) {
                    m_tokenText.append('\'');
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            m_tokenText.append(char(at(p)));
            ++p;
        }
        m_tokenText.truncate(kMaxStringLiteral);
        m_pos = p;
        m_token = Token::Literal;
    } else if (c == '-' || isDigit(c)) {
        // Example: "1-2" is a single number token, because '-' continues a number; a lone "-" is a
        // literal of its own.
        int p = m_pos + 1;
        while (p < m_text.size() && isNumberChar(at(p)))
            ++p;
        m_tokenText = m_text.mid(m_pos, p - m_pos);
        m_pos = p;
        m_token = Token::Literal;
    } else if (c == '(' || c == ')') {
        ++m_pos;
        m_token = c == '(' ? Token::LParen : Token::RParen;
    } else if (c == '=' || c == '<' || c == '>') {
        ++m_pos;
        m_token = Token::RelOp;
        const unsigned char d = at(m_pos);
        // A single '=' is equality; "==" leaves a second '=' that the parser then rejects as an
        // unexpected token.
        if (c == '=') {
            m_relOp = Op::Equal;
        } else if (c == '<' && d == '>') {
            m_relOp = Op::NotEqual;
            ++m_pos;
        } else if (c == '<' && d == '=') {
            m_relOp = Op::LessEqual;
            ++m_pos;
        } else if (c == '>' && d == '=') {
            m_relOp = Op::GreaterEqual;
            ++m_pos;
        } else {
            // A lone '<' or '>' takes only one byte.
            m_relOp = c == '<' ? Op::Less : Op::Greater;
        }
    } else {
        // The whole character (all bytes of a UTF-8 sequence) for the message.
        int p = m_pos + 1;
        // Continuation bytes are included only when the first byte is not ASCII, so the message
        // shows the whole character.
        while (p < m_text.size() && (at(p) & 0xC0) == 0x80 && c >= 0x80)
            ++p;
        fail(QStringLiteral("Invalid filter expression character: '%1'")
                 .arg(TextFromBytes(m_text.mid(m_pos, p - m_pos))));
    }
}

bool TFakeExprParser::isKeyword(const char *word) const {
    // Only plain symbols can be keywords, case-insensitively; a bracketed [OR] is always a field
    // name.
    return m_token == Token::Symbol && m_tokenText.compare(word, Qt::CaseInsensitive) == 0;
}

QString TFakeExprParser::tokenDescription() const {
    if (m_token == Token::End)
        return QStringLiteral("nothing");
    // Quotes the token's source text, including its quotes or brackets, as it appeared in the
    // filter.
    return QStringLiteral("'%1'").arg(
        TextFromBytes(m_text.mid(m_tokenStart, m_pos - m_tokenStart)));
}

// A chain of ORs becomes one node with all operands: "A OR B OR C" gives three operands, not
// nested pairs.
Node *TFakeExprParser::parseExpression() {
    Node *first = parseConjunction();
    if (!isKeyword("OR"))
        return first;
    Node *node = m_expr.NewNode(Kind::Operator);
    node->op = Op::Or;
    node->operands.push_back(first);
    while (isKeyword("OR")) {
        nextToken();
        node->operands.push_back(parseConjunction());
    }
    return node;
}

Node *TFakeExprParser::parseConjunction() {
    Node *first = parseNegation();
    if (!isKeyword("AND"))
        return first;
    Node *node = m_expr.NewNode(Kind::Operator);
    node->op = Op::And;
    node->operands.push_back(first);
    while (isKeyword("AND")) {
        nextToken();
        node->operands.push_back(parseNegation());
    }
    return node;
}

// NOT takes a single comparison or parenthesised expression, binding tighter than AND.
Node *TFakeExprParser::parseNegation() {
    if (isKeyword("NOT")) {
        nextToken();
        Node *operand = parseComparison();
        Node *node = m_expr.NewNode(Kind::Operator);
        node->op = Op::Not;
        node->left = operand;
        return node;
    }
    return parseComparison();
}

// At most one relational operator per comparison: in "A = B = C" the second '=' is left over and
// ends the parse as badly terminated.
Node *TFakeExprParser::parseComparison() {
    Node *left = parsePrimary();
    if (m_token != Token::RelOp)
        return left;
    const Op op = m_relOp;
    nextToken();
    Node *right = parsePrimary();
    Node *node = m_expr.NewNode(Kind::Operator);
    node->op = op;
    node->left = left;
    node->right = right;
    Q_ASSERT(isComparison(op));
    return node;
}

Node *TFakeExprParser::parsePrimary() {
    Node *node = nullptr;
    switch (m_token) {
    case Token::Symbol:
        // NULL and the true and false words are checked before a symbol becomes a field, so a
        // field with one of those names needs brackets.
        if (isKeyword("NULL")) {
            node = m_expr.NewNode(Kind::Constant);
            node->constKind = ConstKind::Null;
        } else if (m_tokenText.compare(m_trueWord, Qt::CaseInsensitive) == 0) {
            node = m_expr.NewNode(Kind::Constant);
            node->constKind = ConstKind::True;
            node->value = "1";
        } else if (m_tokenText.compare(m_falseWord, Qt::CaseInsensitive) == 0) {
            node = m_expr.NewNode(Kind::Constant);
            node->constKind = ConstKind::False;
            node->value = "0";
        } else {
            node = m_expr.NewNode(Kind::Field);
            node->value = m_tokenText;
        }
        break;
    case Token::Name:
        node = m_expr.NewNode(Kind::Field);
        node->value = m_tokenText;
        break;
    case Token::Literal:
        node = m_expr.NewNode(Kind::Constant);
        node->constKind = ConstKind::Text;
        node->value = m_tokenText;
        break;
    case Token::LParen:
        // The depth grows with each '(' and shrinks once its matching ')' has been found.
        if (++m_depth > kMaxNesting)
            fail(QStringLiteral("Filter expression nested too deeply (more than %1 levels of "
                                "parentheses)")
                     .arg(kMaxNesting));
        nextToken();
        node = parseExpression();
        if (m_token != Token::RParen)
            fail(QStringLiteral("')' expected but %1 found").arg(tokenDescription()));
        --m_depth;
        break;
    default:
        fail(QStringLiteral("Expression expected but %1 found").arg(tokenDescription()));
    }
    // Each primary consumes its own last token here, including the ')' of a parenthesised
    // expression.
    nextToken();
    return node;
}
