// Builds a small document through the installed headers and library, saves it by name, loads
// it back and walks it with range-for. Prints the document; exits non-zero on any mismatch.
#include <veldom/veldom.h>

#include <iostream>
#include <string>

// Tries the library from the outside and reports through the exit status: 2 for a wrong argument
// count, 1 for a failed save, load or walk, 0 when all went well. The tree is written into the
// directory given as argument and parsed into a second document, so the walk sees only what
// survived the file.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: consumer <writable directory>\n";
        return 2;
    }
    const VelString dir = VelString::fromUtf8(argv[1]);

    VelDomDocument doc;
    VelDomElement root = doc.createElement("inventory");
    doc.appendChild(root);
    VelDomElement item = doc.createElement("item");
    item.setAttribute("sku", "A-1");
    item.appendChild(doc.createTextNode("bolts & nuts"));
    root.appendChild(item);
    std::cout << doc.toString(-1);

    VelString message;
    if (!doc.saveToFile(dir + "/inventory.xml", -1, &message)) {
        std::cerr << "save failed: " << message << "\n";
        return 1;
    }

    VelDomDocument loaded;
    if (const auto outcome = loaded.setContentFromFile(dir + "/inventory.xml"); !outcome) {
        std::cerr << "load failed: " << outcome.message << "\n";
        return 1;
    }
    std::string seen;
    for (VelDomElement e : loaded.documentElement().childElements("item"))
        for (VelDomNode attr : e.attributes())
            seen += attr.nodeName().toStdString() + "=" + attr.nodeValue().toStdString() + ";";
    for (VelDomNode child : loaded.documentElement().firstChild().children())
        seen += child.nodeValue().toStdString();
    for (VelDomNode n : loaded.elementsByTagName("item"))
        seen += "|" + n.nodeName().toStdString();
    // The attribute loop adds "sku=A-1;", the item's children add "bolts & nuts" with its
    // ampersand unescaped again, and the lookup by tag name adds "|item".
    if (seen != "sku=A-1;bolts & nuts|item") {
        std::cerr << "walk saw: " << seen << "\n";
        return 1;
    }
    if (VelDomDocument().setContentFromFile(dir + "/missing.xml")) {
        std::cerr << "a missing file loaded\n";
        return 1;
    }
    return 0;
}
