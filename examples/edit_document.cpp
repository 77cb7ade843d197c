// Reads a catalogue such as examples/sample.xml, changes it and writes it back.
// Usage: edit_document INPUT [OUTPUT]   (standard output without OUTPUT)
#include <veldom/veldom.h>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: edit_document INPUT [OUTPUT]\n");
        return 2;
    }
    VelFile input(VelString::fromUtf8(argv[1]));
    if (!input.open(VelIODevice::ReadOnly)) {
        std::fprintf(stderr, "edit_document: cannot open %s\n", argv[1]);
        return 2;
    }

    // Parsed without namespace processing, elements are known by their names as written
    // ("dc:title") and declarations are attributes like any other, so they come back unchanged.
    VelDomDocument doc;
    VelDomDocument::ParseOutcome outcome = doc.setContent(&input);
    if (!outcome) {
        std::fprintf(stderr, "%s:%lld:%lld: %s\n", argv[1], static_cast<long long>(outcome.line),
                     static_cast<long long>(outcome.column + 1), outcome.message.toStdString().c_str());
        return 1;
    }

    VelDomElement catalog = doc.documentElement();
    for (VelDomElement book = catalog.firstChildElement("book"); !book.isNull();
         book = book.nextSiblingElement("book")) {
        // Books out of stock are marked; the others are 10% off.
        if (book.attribute("stock").toInt() == 0) {
            book.setAttribute("available", "no");
        } else {
            VelDomElement price = book.firstChildElement("price");
            double value = price.text().toDouble();
            price.firstChild().setNodeValue(VelString::number(value * 0.9, 'f', 2));
        }
        // Comments were notes for the stock system. Take the next sibling before removing.
        for (VelDomNode child = book.firstChild(); !child.isNull();) {
            VelDomNode next = child.nextSibling();
            if (child.isComment()) {
                book.removeChild(child);
            }
            child = next;
        }
    }

    // A new book, placed before the footer.
    VelDomElement book = doc.createElement("book");
    book.setAttribute("id", "bk-104");
    book.setAttribute("format", "paperback");
    book.setAttribute("stock", 7);
    VelDomElement title = doc.createElement("dc:title");
    title.appendChild(doc.createTextNode("Lighthouses of the North"));
    book.appendChild(title);
    VelDomElement price = doc.createElement("price");
    price.appendChild(doc.createTextNode("14.00"));
    book.appendChild(price);
    catalog.insertBefore(book, catalog.lastChildElement("footer"));
    catalog.setAttribute("updated", "2024-04-01");

    // Write in the encoding that the document's XML declaration names.
    VelFile output;
    bool opened = argc == 3 ? (output.setFileName(VelString::fromUtf8(argv[2])),
                               output.open(VelIODevice::WriteOnly | VelIODevice::Truncate))
                            : output.open(STDOUT_FILENO, VelIODevice::WriteOnly);
    if (!opened) {
        std::fprintf(stderr, "edit_document: cannot write %s\n", argc == 3 ? argv[2] : "standard output");
        return 2;
    }
    VelTextStream stream(&output);
    doc.save(stream, 2, VelDomNode::UseDocumentEncoding);
    stream.flush();
    return stream.status() == VelTextStream::Ok ? 0 : 2;
}
