// The built-in instructions of the help page.
#include "app/Main.h"

// Returns fixed HTML for the read-only help box built by buildHelpPage, which loads it with
// setHtml. A raw string literal keeps the markup exactly as written. Angle brackets meant to
// appear on screen, as in the merge-tag examples, are written as &lt; and &gt; so the rich-text
// parser does not read them as tags. The three numbered steps follow the pages in the order the
// user visits them: list, message, then preview and send.
QString TMain::builtInHelpHtml() {
    return QStringLiteral(R"(
<h3>Using Posmeran</h3>
<p><b>1. The mailing list.</b> On the <i>Mailing List</i> page choose a database type and
open the list. Posmeran reads Access, dBASE, Excel, FoxPro, Lotus and Paradox databases
(the data-access component must be installed for them) and delimited text files
(.txt, .csv, .tab, .asc).</p>
<p>In a text list the <b>first line holds the field names</b>; every following line is one
record. A field named <b>EMAILID</b> is required: it holds each recipient's address.
Field names cannot contain blanks.</p>
<p>Special field names:</p>
<ul>
<li><b>EMAILID</b> &ndash; the address the message is sent to (required)</li>
<li><b>CC</b> &ndash; addresses that receive a copy</li>
<li><b>BCC</b> &ndash; addresses that receive a blind copy</li>
</ul>
<p>Example list:</p>
<pre>EMAILID,NAME,CITY
ann@example.com,Ann Tavisham,Penzance
bob@example.com,Bob Kerrow,Truro</pre>
<p><b>2. The message.</b> On the <i>Message</i> page write the subject and the body. A field
written as a merge tag, such as &lt;&lt;NAME&gt;&gt;, stands for the record's value.</p>
<p>Example message:</p>
<pre>Dear &lt;&lt;NAME&gt;&gt;,
our shop in &lt;&lt;CITY&gt;&gt; opens on Monday.</pre>
<p>Merged for the first record:</p>
<pre>Dear Ann Tavisham,
our shop in Penzance opens on Monday.</pre>
<p><b>Tip:</b> a right click on the subject, the body or the attachment field inserts field
tags from a menu.</p>
<p><b>3. Preview and send.</b> The <i>Mail Preview with Data</i> page shows each record's
message. Fill in the server and your reply address on the <i>Mail Configuration</i> page,
then press <b>Send Mail</b> and follow the run on the <i>Sending Status</i> page.</p>
)");
}
