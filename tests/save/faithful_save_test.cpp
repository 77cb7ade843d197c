// What is saved parses back to what the tree held, and what cannot be saved faithfully is
// refused visibly: by the setters, or by the save through a warning, a null result or the
// stream's status.
#include <veldom/veldom.h>
#include <velcore/vellogging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using ParseOption = VelDomDocument::ParseOption;

// Collects the messages the library sends while an instance is alive. The handler is a plain
// function pointer with no room for context, so the messages sit in one static list that all
// instances share. Creating a second instance empties the list the first one is reading, so keep
// their lifetimes apart and let the inner one end first, or the wrong handler is put back.
class Warnings {
public:
    // The list is emptied before the handler goes in, so messages left from an earlier test or
    // loop round cannot satisfy a check in this one.
    Warnings() { messages().clear(), previous = velInstallMessageHandler(&handler); }
    ~Warnings() { velInstallMessageHandler(previous); }
    Warnings(const Warnings &) = delete;
    Warnings &operator=(const Warnings &) = delete;
    // Returns the live shared list, not a snapshot: it grows with later messages and is emptied
    // when the next instance is made.
    const std::vector<std::string> &all() const { return messages(); }

private:
    // A function-local static is built on first use, so it exists before the first message can
    // arrive, and it outlives the instances that read it.
    static std::vector<std::string> &messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    // The message type is ignored, so a check for a non-empty list is met by a message of any
    // severity.
    static void handler(VelMsgType, const char *, const VelString &message)
    {
        messages().push_back(message.toStdString());
    }
    VelMessageHandler previous;
};

// Sets the invalid-data policy for one test and puts the old one back.
class Policy {
public:
    // The old policy is read in the initializer list, before the body replaces it. Swapping the
    // two would save the new policy and leak it into later tests.
    explicit Policy(VelDomImplementation::InvalidDataPolicy policy) : old(VelDomImplementation::invalidDataPolicy())
    {
        VelDomImplementation::setInvalidDataPolicy(policy);
    }
    // Running in a destructor, this also restores the policy when a failed ASSERT leaves the test
    // early.
    ~Policy() { VelDomImplementation::setInvalidDataPolicy(old); }
    Policy(const Policy &) = delete;
    Policy &operator=(const Policy &) = delete;

private:
    VelDomImplementation::InvalidDataPolicy old;
};

// Parses text and records a failure with the parser's message and the input. EXPECT is used
// because ASSERT needs a function returning void, so after a failed parse the caller still gets a
// document and carries on with it. With the default options namespaces are not processed; tests
// that compare namespaces pass ProcessNamespaces.
VelDomDocument parsed(const VelString &text, VelDomDocument::ParseOptions options = {})
{
    VelDomDocument doc;
    const auto outcome = doc.setContent(text, options);
    EXPECT_TRUE(outcome) << outcome.message << "\n" << text;
    return doc;
}

// Every node in document order: kind, namespace, name, value; attributes sorted by name.
std::string describe(const VelDomNode &root)
{
    std::string out;
    // An explicit stack replaces recursion. Popping from the back gives document order, provided
    // children are pushed last to first.
    std::vector<VelDomNode> stack{root};
    while (!stack.empty()) {
        const VelDomNode n = stack.back();
        stack.pop_back();
        // Names made through namespace-unaware calls have no local name: their whole name counts.
        const VelString local = n.localName().isNull() ? n.nodeName() : n.localName();
        // Elements are listed by local name and namespace, without their prefix, so a save that
        // had to choose another prefix still compares equal. An element p:e in urn:a gives "1
        // {urn:a}e". Other kinds use the node name, which carries an instruction's target or a
        // document type's name.
        out += std::to_string(n.nodeType()) + " {" + n.namespaceURI().toStdString() + "}" +
               (n.isElement() ? local.toStdString() : n.nodeName().toStdString());
        if (!n.isElement())
            out += "=" + n.nodeValue().toStdString();
        out += "\n";
        if (n.isElement()) {
            std::vector<std::string> attributes;
            const VelDomNamedNodeMap map = n.attributes();
            for (int i = 0; i < map.length(); ++i) {
                const VelDomNode a = map.item(i);
                // Declarations are how the output says it, not what the tree holds.
                if (a.namespaceURI() == "http://www.w3.org/2000/xmlns/")
                    continue;
                const VelString name = a.localName().isNull() ? a.nodeName() : a.localName();
                attributes.push_back("  @{" + a.namespaceURI().toStdString() + "}" + name.toStdString() + "=" +
                                     a.nodeValue().toStdString() + "\n");
            }
            // Attribute order has no meaning in XML, and the map may list a parsed element's
            // attributes differently from a built one's, so they are sorted before being compared.
            std::sort(attributes.begin(), attributes.end());
            for (const std::string &a : attributes)
                out += a;
        }
        std::vector<VelDomNode> children;
        for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
            children.push_back(c);
        // Pushed in reverse so that the first child is popped next and its whole subtree is listed
        // before its sibling.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

} // namespace

// A line end after an instruction became part of the text that followed it, one more on every
// round trip.
TEST(FaithfulSave, InstructionBeforeTextAddsNoLineEnd)
{
    // The line-end decision has to hold with indentation off (-1), at zero and at real widths, so
    // each setting is tried on the same input.
    for (const int indent : {-1, 0, 1, 4}) {
        SCOPED_TRACE(indent);
        VelDomDocument doc = parsed("<r>a<?p x?>b<x/><?q?><![CDATA[c]]></r>");
        const VelString once = doc.toString(indent);
        VelDomDocument again = parsed(once);
        // The texts a, b and the CDATA section's c join to "abc". A line end written after the
        // first instruction would turn this into "a", a line end, then "bc".
        EXPECT_EQ(again.documentElement().text(), "abc");
        // Saving the reread tree must give the same characters, which catches growth that appears
        // only from the second round on.
        EXPECT_EQ(again.toString(indent), once);
        EXPECT_EQ(describe(again), describe(doc));
    }
    // The one line end comes after the root's end tag, where it is outside the element content and
    // cannot become text.
    EXPECT_EQ(parsed("<r>a<?p x?>b</r>").toString(4), "<r>a<?p x?>b</r>\n");
}

// The bytes read back as the characters saved, under the declaration that goes with them.
TEST(FaithfulSave, ByteArrayAgreesWithItsDeclaration)
{
    // Each row gives the declared encoding, the characters to save, and the encoding name expected
    // in the output. The last three rows expect a different name from the one asked for, since
    // there the bytes are written as UTF-8 and the old declaration would misdescribe them.
    const struct {
        const char *encoding;
        const char *text;
        const char *declaredAfter; // the encoding the saved declaration names
    } cases[] = {
        {"ISO-8859-1", "caf\u00e9", "ISO-8859-1"},
        {"windows-1252", "\u20ac caf\u00e9", "windows-1252"},
        {"UTF-16", "\u20ac \U0001F600", "UTF-16"},
        {"Shift_JIS", "\u65e5\u672c", "Shift_JIS"},
        {"utf-8", "\u00e9", "utf-8"},
        // Characters the declared encoding lacks: UTF-8, declared as such.
        {"ISO-8859-1", "\u20ac", "UTF-8"},
        {"US-ASCII", "caf\u00e9", "UTF-8"},
        // An encoding this library does not know: UTF-8, declared as such.
        {"x-no-such-encoding", "caf\u00e9", "UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.text);
        // Catches messages from the fallback rows without checking them: whether a fallback warns
        // is not what this test is about.
        Warnings warnings;
        VelDomDocument doc;
        // The declaration is an ordinary instruction with target "xml", appended before the root.
        // Nothing else in the test names an encoding, so the bytes can only follow this one.
        doc.appendChild(doc.createProcessingInstruction("xml", VelString("version=\"1.0\" encoding=\"") +
                                                                   VelString(c.encoding) + VelString("\"")));
        VelDomElement r = doc.createElement("r");
        // The same characters go into an attribute and into text, since both have to survive the
        // encoding.
        r.setAttribute("a", VelString(c.text));
        r.appendChild(doc.createTextNode(VelString(c.text)));
        doc.appendChild(r);

        const VelByteArray bytes = doc.toByteArray(1);
        VelDomDocument back;
        // Only the bytes are handed over, so the parser has to find the encoding from them and
        // their declaration. A declaration that disagrees with the bytes would fail the parse or
        // change the characters.
        const auto outcome = back.setContent(bytes);
        ASSERT_TRUE(outcome) << outcome.message;
        EXPECT_EQ(back.documentElement().text(), VelString(c.text));
        EXPECT_EQ(back.documentElement().attribute("a"), VelString(c.text));
        // The first child of the reread document is its declaration, kept in the tree as an
        // instruction.
        EXPECT_TRUE(back.firstChild().nodeValue().contains(VelString(c.declaredAfter)))
            << back.firstChild().nodeValue();
    }
}

// A character the stream's encoding lacks is never replaced silently.
TEST(FaithfulSave, StreamStatusReportsCharactersTheEncodingLacks)
{
    const char *const encodings[] = {"ISO-8859-1", "US-ASCII",    "Shift_JIS", "windows-1252",
                                     "EUC-JP",     "ISO-2022-JP", "IBM037"};
    // U+0E01 (Thai) and U+1F600 are in none of them.
    const VelString missing = VelString::fromUtf8("\u0e01\U0001F600");
    // Each row puts the string into a different kind of node, because each kind is written
    // differently. The lambdas capture nothing, so they convert to plain function pointers and
    // take what they need as arguments.
    const struct {
        const char *where;
        void (*build)(VelDomDocument &, VelDomElement &, const VelString &);
    } places[] = {
        {"text", [](VelDomDocument &d, VelDomElement &r, const VelString &s) { r.appendChild(d.createTextNode(s)); }},
        {"attribute", [](VelDomDocument &, VelDomElement &r, const VelString &s) { r.setAttribute("a", s); }},
        {"comment", [](VelDomDocument &d, VelDomElement &r, const VelString &s) { r.appendChild(d.createComment(s)); }},
        {"instruction", [](VelDomDocument &d, VelDomElement &r,
                           const VelString &s) { r.appendChild(d.createProcessingInstruction("pi", s)); }},
        {"CDATA",
         [](VelDomDocument &d, VelDomElement &r, const VelString &s) { r.appendChild(d.createCDATASection(s)); }},
    };
    for (const char *name : encodings) {
        for (const auto &place : places) {
            // The plain run is the control: it must end with Ok, so the failure in the other run
            // can be put down to the missing characters and not to the encoding or the buffer.
            for (const bool lacking : {false, true}) {
                SCOPED_TRACE(std::string(name) + " " + place.where + (lacking ? " lacking" : " plain"));
                VelDomDocument doc;
                VelDomElement r = doc.createElement("r");
                doc.appendChild(r);
                place.build(doc, r, lacking ? missing : VelString("plain"));
                // The array is declared before the buffer, and the buffer before the stream, so
                // that they are destroyed in reverse and neither writer outlives its target.
                VelByteArray out;
                VelBuffer buffer(&out);
                ASSERT_TRUE(buffer.open(VelIODevice::WriteOnly));
                VelTextStream stream(&buffer);
                const auto encoding = VelStringConverter::encodingForName(name);
                ASSERT_TRUE(encoding.has_value());
                stream.setEncoding(*encoding);
                // UseStreamEncoding makes the save go by the encoding set on the stream just
                // above, not by one named in the document, which here has no declaration.
                doc.save(stream, 1, VelDomNode::UseStreamEncoding);
                // The stream may hold characters back until it is flushed, and an encoding failure
                // can show up only then, so the status is read after this call.
                stream.flush();
                EXPECT_EQ(stream.status(), lacking ? VelTextStream::WriteFailed : VelTextStream::Ok);
                // Output is expected in both runs. The loss is reported through the status, not by
                // leaving the array empty.
                EXPECT_FALSE(out.isEmpty());
            }
        }
    }
}

// Names and data that would be markup of their own never reach the output.
TEST(FaithfulSave, SettersRefuseWhatWouldBreakTheMarkup)
{
    // One tree is built under each of the three policies. What differs is how many of the bad
    // names end up as repaired attributes; under none of them may the output gain structure.
    for (const auto policy : {VelDomImplementation::AcceptInvalidData, VelDomImplementation::DropInvalidData,
                              VelDomImplementation::RejectInvalidData}) {
        SCOPED_TRACE(int(policy));
        Policy scoped(policy);
        VelDomDocument doc;
        VelDomElement r = doc.createElement("r");
        doc.appendChild(r);
        // Attribute names are checked under every policy: refused, or repaired when the policy
        // drops what is invalid.
        r.setAttribute("x=\"1\"/><injected/><e y", "v");
        // This goes through the integer overload, and the next line through the namespace call, so
        // the name check is exercised on more than the string setter.
        r.setAttribute("a b", 3LL);
        r.setAttributeNS("urn:x", "p:a b", "v");
        const bool repairs = policy == VelDomImplementation::DropInvalidData;
        // When repairing, the three calls leave three distinct attributes: "a b" becomes "ab" in
        // no namespace, and "p:a b" stays apart from it because it is in urn:x. Otherwise none is
        // added.
        EXPECT_EQ(r.attributes().length(), repairs ? 3 : 0);
        // An empty name leaves nothing to repair, so it is refused under the dropping policy too
        // and the count stays as it was.
        r.setAttribute("", "v");
        EXPECT_EQ(r.attributes().length(), repairs ? 3 : 0);
        // Shows that a valid name still gets through after the refusals.
        r.setAttribute("ok", "v");
        EXPECT_EQ(r.attribute("ok"), "v");

        // So are document type names.
        VelDomDocument typed(VelString("r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]"));
        typed.appendChild(typed.createElement("r"));
        // The constructor leaves the name empty under all three policies, even where the factory
        // two lines below repairs the name and returns a document type.
        EXPECT_TRUE(typed.doctype().name().isEmpty());
        EXPECT_FALSE(typed.toString().contains(VelString("ENTITY")));
        // The factory returns null unless the policy repairs, in which case the unusable
        // characters of "r [" are dropped and a usable node comes back.
        EXPECT_EQ(VelDomImplementation().createDocumentType("r [", VelString(), VelString()).isNull(), !repairs);

        const VelString saved = doc.toString();
        // Under the dropping policy r carries an attribute in urn:x, so namespaces have to be
        // processed for the two descriptions to match.
        VelDomDocument back = parsed(saved, ParseOption::ProcessNamespaces);
        EXPECT_EQ(back.elementsByTagName("injected").length(), 0);
        EXPECT_EQ(describe(back.documentElement()), describe(r));
    }
}

// Under the refusing policy the setters keep the old value; under the dropping policy they
// repair it as the factories do.
TEST(FaithfulSave, SettersCheckAsTheFactoriesDo)
{
    // Each row lists what the getters must return after the bad values below are set. The first
    // row repeats the values the nodes were created with, as refusal leaves them alone; the second
    // holds the bad values with the offending characters removed.
    const struct {
        VelDomImplementation::InvalidDataPolicy policy;
        const char *tag, *prefix, *comment, *instruction, *text;
    } cases[] = {
        {VelDomImplementation::RejectInvalidData, "e", "p", "c", "d", "t"},
        {VelDomImplementation::DropInvalidData, "ab", "ab", "ab", "xy", "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.policy));
        Policy scoped(c.policy);
        VelDomDocument doc;
        // For an element made by a namespace call, tagName() gives the local part, which is why
        // the table expects "e" and not "p:e".
        VelDomElement e = doc.createElementNS("urn:x", "p:e");
        doc.appendChild(e);
        e.setTagName("a b");
        e.setPrefix("a b");
        VelDomComment comment = doc.createComment("c");
        // A comment may not contain two hyphens in a row. Repair turns "a--b" into "ab".
        comment.setData("a--b");
        VelDomProcessingInstruction pi = doc.createProcessingInstruction("t", "d");
        // The sequence "?>" would end the instruction early. Repair removes both characters,
        // giving "xy".
        pi.setData("x?>y");
        VelDomText text = doc.createTextNode("t");
        // U+0001 is not a character XML 1.0 allows, even as a reference, so it cannot be saved by
        // escaping it.
        text.setData(VelString::fromUtf16(u"a\u0001b"));
        EXPECT_EQ(e.tagName(), c.tag);
        EXPECT_EQ(e.prefix(), c.prefix);
        EXPECT_EQ(comment.data(), c.comment);
        EXPECT_EQ(pi.data(), c.instruction);
        EXPECT_EQ(text.data(), c.text);
        e.setAttribute("v", VelString::fromUtf16(u"a\u0001b"));
        // There is no old value to keep here, so refusal means the attribute is not created at
        // all, not that it is created empty.
        EXPECT_EQ(e.hasAttribute("v"), c.policy != VelDomImplementation::RejectInvalidData);
        if (e.hasAttribute("v")) {
            EXPECT_EQ(e.attribute("v"), "ab");
        }
    }
}

// What the accepting policy lets into the tree stops the save visibly instead of changing the
// structure the output parses to: a warning and a null string, or a failed stream.
TEST(FaithfulSave, AcceptedMarkupStopsTheSave)
{
    // Needed for the whole test: under the other policies the setters and factories would refuse
    // or repair the values below, and the save would have nothing to stop at.
    Policy scoped(VelDomImplementation::AcceptInvalidData);
    const struct {
        const char *name;
        void (*build)(VelDomDocument &, VelDomElement &);
    } cases[] = {
        {"tag name", [](VelDomDocument &, VelDomElement &r) { r.setTagName("a b"); }},
        {"element name", [](VelDomDocument &d, VelDomElement &r) { r.appendChild(d.createElement("x><y")); }},
        {"prefix",
         [](VelDomDocument &d, VelDomElement &r) {
             // The element is created with a valid name and then changed, so that the bad prefix
             // arrives through setPrefix and not through the factory.
             VelDomElement e = d.createElementNS("urn:x", "p:e");
             e.setPrefix("a b");
             r.appendChild(e);
         }},
        {"comment", [](VelDomDocument &d, VelDomElement &r) { r.appendChild(d.createComment("a--b")); }},
        {"comment data",
         [](VelDomDocument &d, VelDomElement &r) {
             // The data changes after the comment is already in the tree, so a check made only on
             // insertion would miss it.
             VelDomComment c = d.createComment("c");
             r.appendChild(c);
             c.setData("a-->b");
         }},
        {"instruction data",
         [](VelDomDocument &d, VelDomElement &r) { r.appendChild(d.createProcessingInstruction("t", "x?>y")); }},
        {"instruction target",
         [](VelDomDocument &d, VelDomElement &r) { r.appendChild(d.createProcessingInstruction("a?><b", "x")); }},
        {"declaration in an element",
         [](VelDomDocument &d, VelDomElement &r) { r.appendChild(d.createProcessingInstruction("xml", "x")); }},
        {"control character in text",
         [](VelDomDocument &d, VelDomElement &r) {
             r.appendChild(d.createTextNode(VelString::fromUtf16(u"a\u0001")));
         }},
        {"control character in a value",
         [](VelDomDocument &, VelDomElement &r) { r.setAttribute("a", VelString::fromUtf16(u"\u001f")); }},
        {"attribute node name",
         [](VelDomDocument &d, VelDomElement &r) { r.setAttributeNode(d.createAttribute("a=\"1\" b")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VelDomDocument doc;
        VelDomElement r = doc.createElement("r");
        doc.appendChild(r);
        // In the cases that append a node, valid text comes before it, so part of the output may
        // exist when the save meets the problem. The result must still be null and not that part.
        r.appendChild(doc.createTextNode("before"));
        c.build(doc, r);
        {
            // The inner scope ends this instance before the next is made, because the two would
            // share one message list and one handler slot.
            Warnings warnings;
            // The test is for null and not for empty, since null is how a caller tells a stopped
            // save from one that produced no characters.
            EXPECT_TRUE(doc.toString(1).isNull());
            EXPECT_TRUE(doc.toByteArray(1).isNull());
            EXPECT_FALSE(warnings.all().empty());
        }
        Warnings warnings;
        VelByteArray out;
        VelBuffer buffer(&out);
        ASSERT_TRUE(buffer.open(VelIODevice::WriteOnly));
        VelTextStream stream(&buffer);
        // Saving to a stream returns nothing that could be null, so failure has to reach the
        // caller through the stream's status, read after the flush.
        doc.save(stream, 1);
        stream.flush();
        EXPECT_EQ(stream.status(), VelTextStream::WriteFailed);
    }
}

// Built with the namespace calls, saved, and parsed with namespaces: every element and attribute
// is in the namespace it was built in.
TEST(FaithfulSave, NamespacesSurviveARoundTrip)
{
    const struct {
        const char *name;
        void (*build)(VelDomDocument &);
    } cases[] = {
        {"attribute prefix bound otherwise by its element",
         [](VelDomDocument &d) {
             // One start tag cannot bind p to both urn:a and urn:b. The element keeps its binding,
             // so the attribute has to be written with some other prefix.
             VelDomElement e = d.createElementNS("urn:a", "p:e");
             e.setAttributeNS("urn:b", "p:x", "1");
             d.appendChild(e);
         }},
        {"no-namespace child under a default namespace",
         [](VelDomDocument &d) {
             // With urn:a as the default namespace, the child c must cancel it with an empty
             // declaration, g must bring it back, and h must again be in no namespace.
             VelDomElement e = d.createElementNS("urn:a", "e");
             VelDomElement child = d.createElement("c");
             child.appendChild(d.createElementNS("urn:a", "g"));
             child.appendChild(d.createElement("h"));
             e.appendChild(child);
             // A null URI passed to the namespace call means no namespace, so n needs the same
             // treatment as c.
             e.appendChild(d.createElementNS(VelString(), "n"));
             d.appendChild(e);
         }},
        {"unprefixed attribute in a namespace",
         [](VelDomDocument &d) {
             // A default namespace never applies to attributes, so an attribute in a namespace
             // needs a prefix even if it was built without one. Here x and z share urn:b while y
             // is in urn:c.
             VelDomElement e = d.createElement("e");
             e.setAttributeNS("urn:b", "x", "1");
             e.setAttributeNS("urn:c", "y", "2");
             e.setAttributeNS("urn:b", "z", "3");
             d.appendChild(e);
         }},
        {"one prefix, two namespaces",
         [](VelDomDocument &d) {
             // Both attributes ask for q with different URIs, so only one of them can keep it.
             VelDomElement e = d.createElement("e");
             e.setAttributeNS("urn:b", "q:x", "1");
             e.setAttributeNS("urn:c", "q:y", "2");
             d.appendChild(e);
         }},
        {"generated prefix already in use",
         [](VelDomDocument &d) {
             // Generated prefixes have the form ns1, ns2. Here ns1 belongs to the element and ns2
             // is asked for by two attributes, so the generator must pass over names already taken
             // on this element.
             VelDomElement e = d.createElementNS("urn:n", "ns1:e");
             e.setAttributeNS("urn:b", "x", "1");
             e.setAttributeNS("urn:c", "ns2:y", "2");
             e.setAttributeNS("urn:d", "ns2:z", "3");
             d.appendChild(e);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VelDomDocument doc;
        c.build(doc);
        // At indent 1 the added line ends and spaces must not come back as text nodes, or the
        // descriptions would differ.
        for (const int indent : {-1, 1}) {
            const VelString text = doc.toString(indent);
            SCOPED_TRACE(text.toStdString());
            VelDomDocument back = parsed(text, ParseOption::ProcessNamespaces);
            std::string built = describe(doc), read = describe(back);
            // Names made through namespace-unaware calls read back with a null namespace, as
            // names in no namespace do.
            EXPECT_EQ(read, built);
            // Prefixes generated by the first save are real prefixes in the reread tree, so the
            // second save must reuse them and not invent more.
            EXPECT_EQ(back.toString(indent), text);
        }
    }
}

// A name made through a namespace-unaware call is written as it is; a namespace attribute of the
// same qualified name must not repeat it.
TEST(FaithfulSave, UnawareNameBesideTheSameQualifiedName)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    // Through this call "p:x" is one plain name with no namespace; p is not a prefix that the save
    // could rename or declare.
    e.setAttribute("p:x", "plain");
    // Adds a second attribute and does not overwrite the first, as this one is identified by urn:b
    // and local name x.
    e.setAttributeNS("urn:b", "p:x", "spaced");
    doc.appendChild(e);
    const VelString text = doc.toString(-1);
    // Writing both as p:x would repeat an attribute name, which is not well-formed. The plain one
    // cannot change, so the namespace one moves to a generated prefix.
    EXPECT_EQ(text, "<e p:x=\"plain\" ns1:x=\"spaced\" xmlns:ns1=\"urn:b\"/>");
    VelDomDocument plain = parsed(text);
    EXPECT_EQ(plain.documentElement().attribute("p:x"), "plain");
    // Without namespace processing the declaration xmlns:ns1 counts as an ordinary attribute,
    // which makes three.
    EXPECT_EQ(plain.documentElement().attributes().length(), 3);
}

// Checks the rules of Namespaces in XML at creation: a prefix needs a URI, a qualified name has at
// most one colon, and the names xml and xmlns belong to their own URIs. A broken rule gives a null
// node.
TEST(FaithfulSave, NamespaceFactoriesRefuseWhatNamespacesForbid)
{
    VelDomDocument doc;
    const struct {
        const char *uri; // null: no namespace
        const char *name;
    } refused[] = {
        {"urn:x", "xml:a"}, {nullptr, "p:a"}, {"", "p:a"}, {"urn:x", "a:b:c"}, {"urn:x", "xmlns:a"}, {"urn:x", "xmlns"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // Keeps a null URI apart from an empty one, so that both ways of saying "no namespace" are
        // shown to refuse a prefix.
        const VelString uri = c.uri ? VelString(c.uri) : VelString();
        EXPECT_TRUE(doc.createAttributeNS(uri, c.name).isNull());
        EXPECT_TRUE(doc.createElementNS(uri, c.name).isNull());
    }
    // Even with its proper URI, xmlns is for attributes only. The attribute form three lines down
    // is accepted.
    EXPECT_TRUE(doc.createElementNS("http://www.w3.org/2000/xmlns/", "xmlns:e").isNull());
    EXPECT_FALSE(doc.createElementNS("http://www.w3.org/XML/1998/namespace", "xml:e").isNull());
    EXPECT_FALSE(doc.createAttributeNS("http://www.w3.org/XML/1998/namespace", "xml:lang").isNull());
    EXPECT_FALSE(doc.createAttributeNS("http://www.w3.org/2000/xmlns/", "xmlns:p").isNull());
    EXPECT_FALSE(doc.createElementNS("urn:x", "p:e").isNull());
}

// References to entities that only the parsed subset may declare keep that subset.
TEST(FaithfulSave, UndeclaredReferencesKeepTheInternalSubset)
{
    // Neither input declares a. The reference is still acceptable because the subset uses a
    // parameter entity reference, %p;, after which a parser cannot be sure that it has seen the
    // declarations that matter.
    const char *const inputs[] = {
        "<!DOCTYPE r [<!ENTITY % p 'x'> %p;]><r>&a;</r>",
        "<!DOCTYPE r [\n<!ELEMENT r ANY>\n<!ENTITY % p SYSTEM 'p.ent'>\n%p;\n<!ENTITY b 'bee'>\n]><r>&a;&b;</r>",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        VelDomDocument doc = parsed(VelString(input));
        // The output has to keep %p; as well as the declarations. Without it, &a; would be a
        // reference to an entity known to be undeclared, and the second parse could reject it.
        const VelString once = doc.toString(1);
        VelDomDocument again = parsed(once);
        EXPECT_EQ(again.toString(1), once);
        EXPECT_EQ(describe(again.documentElement()), describe(doc.documentElement()));
    }
    // Without such references the subset is regenerated from the declarations as before.
    EXPECT_EQ(parsed("<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY % p 'x'> %p;]><r/>").toString(1), "<!DOCTYPE r>\n<r/>\n");
}

// The rule checked throughout: an offset equal to the length is valid, a larger one changes
// nothing or yields null, and a count running past the end is cut to what is left.
TEST(FaithfulSave, CharacterDataRanges)
{
    const unsigned long huge = ULONG_MAX;
    // The huge values guard against adding offset and count without care: ULONG_MAX - 1 plus 5
    // wraps round to 3, which would look like a range inside "hello".
    const struct {
        const char *name;
        void (*edit)(VelDomCharacterData &);
        const char *after;
    } edits[] = {
        {"delete to the end", [](VelDomCharacterData &t) { t.deleteData(2, ULONG_MAX); }, "he"},
        {"delete past the length", [](VelDomCharacterData &t) { t.deleteData(ULONG_MAX - 1, 5); }, "hello"},
        {"delete at the length", [](VelDomCharacterData &t) { t.deleteData(5, 1); }, "hello"},
        {"insert past the length", [](VelDomCharacterData &t) { t.insertData(ULONG_MAX, "X"); }, "hello"},
        {"insert at the length", [](VelDomCharacterData &t) { t.insertData(5, "X"); }, "helloX"},
        {"insert past by one", [](VelDomCharacterData &t) { t.insertData(6, "X"); }, "hello"},
        {"replace to the end", [](VelDomCharacterData &t) { t.replaceData(1, ULONG_MAX, "X"); }, "hX"},
        {"replace past the length", [](VelDomCharacterData &t) { t.replaceData(ULONG_MAX, 1, "X"); }, "hello"},
    };
    VelDomDocument doc;
    for (const auto &e : edits) {
        SCOPED_TRACE(e.name);
        // A fresh node for each edit, so one row's result does not feed the next.
        VelDomCharacterData text = doc.createTextNode("hello");
        e.edit(text);
        EXPECT_EQ(text.data(), e.after);
    }
    VelDomCharacterData text = doc.createTextNode("hello");
    EXPECT_EQ(text.substringData(2, huge), "llo");
    // Offset 5 is the end of "hello" and still in range, so the result is empty. Offset 6, two
    // lines down, is out of range and gives null.
    EXPECT_EQ(text.substringData(5, 3), "");
    EXPECT_TRUE(text.substringData(huge - 1, 5).isNull());
    EXPECT_TRUE(text.substringData(6, 1).isNull());

    VelDomElement r = doc.createElement("r");
    VelDomText split = doc.createTextNode("hello");
    // Splitting inserts the new node as a sibling, so the text needs a parent; the child count
    // then shows what was added.
    r.appendChild(split);
    EXPECT_TRUE(split.splitText(-1).isNull());
    EXPECT_TRUE(split.splitText(6).isNull());
    // Both refused splits must leave the parent and the text untouched.
    EXPECT_EQ(r.childNodes().length(), 1);
    EXPECT_EQ(split.data(), "hello");
    // Splitting at the length is allowed and adds an empty node after "hello".
    EXPECT_EQ(split.splitText(5).data(), "");
    // The original still holds "hello", so this leaves "he" in it and returns "llo". With the
    // empty node from before, r now has three children.
    EXPECT_EQ(split.splitText(2).data(), "llo");
    EXPECT_EQ(r.childNodes().length(), 3);
}

// An indentation too deep for any output stops the save visibly instead of wrapping to nothing
// or aborting on memory.
TEST(FaithfulSave, IndentationTooDeepFailsVisibly)
{
    VelDomDocument doc = parsed("<a><b><c/></b></a>");
    // The element c sits at depth two. Twice INT_MAX or 0x60000000 does not fit a 32-bit int and
    // would wrap to a negative width, while twice 8388609 fits and has to be refused for its size
    // alone.
    for (const int indent : {INT_MAX, 0x60000000, (1 << 23) + 1}) {
        SCOPED_TRACE(indent);
        Warnings warnings;
        EXPECT_TRUE(doc.toString(indent).isNull());
        EXPECT_TRUE(doc.toByteArray(indent).isNull());
        EXPECT_FALSE(warnings.all().empty());
    }
    Warnings warnings;
    const VelString wide = doc.toString(1 << 20);
    // Four indentation widths are expected: one before each of b's two tags and two before c. The
    // string supplies the 23 characters of tags and line ends, for 4194327 in total.
    EXPECT_EQ(wide.size(), 4 * (1 << 20) + std::string("<a>\n<b>\n<c/>\n</b>\n</a>\n").size());
    EXPECT_TRUE(warnings.all().empty());
}
