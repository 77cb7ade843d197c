// Builds a small purchase order with namespaces and attributes, then saves it to standard output.
#include <veldom/veldom.h>

#include <unistd.h>

int main()
{
    const VelString orders = "urn:example:orders";
    const VelString xlink = "http://www.w3.org/1999/xlink";

    VelDomDocument doc;
    // The XML declaration is a processing instruction; saving takes the output encoding from it.
    doc.appendChild(doc.createProcessingInstruction("xml", "version='1.0' encoding='UTF-8'"));
    doc.appendChild(doc.createComment(" order 2024-0117, built by examples/build_document "));

    VelDomElement order = doc.createElementNS(orders, "o:order");
    order.setAttribute("number", "2024-0117");
    order.setAttribute("date", "2024-03-18");
    doc.appendChild(order);

    VelDomElement customer = doc.createElementNS(orders, "o:customer");
    customer.setAttributeNS(xlink, "xlink:href", "https://example.org/customers/88");
    customer.appendChild(doc.createTextNode("Mara Lindqvist"));
    order.appendChild(customer);

    struct Line {
        const char *sku;
        int quantity;
        const char *price;   // decimal text: a double would be written with 17 digits
        const char *title;
    };
    const Line lines[] = {
        {"bk-101", 2, "18.50", "Tides and Timetables"},
        {"bk-103", 1, "9.99", "Caf\u00e9 Mathematics"},
    };
    for (const Line &line : lines) {
        VelDomElement item = doc.createElementNS(orders, "o:item");
        item.setAttribute("sku", line.sku);
        item.setAttribute("quantity", line.quantity);   // numbers are written without locale
        item.setAttribute("price", line.price);
        item.appendChild(doc.createTextNode(line.title));
        order.appendChild(item);
    }

    // An element made without a namespace, holding text that needs escaping.
    VelDomElement note = doc.createElement("note");
    note.appendChild(doc.createTextNode("Leave at the back door & ring twice <please>."));
    order.appendChild(note);

    // Save to standard output, two spaces per level.
    VelFile out;
    if (!out.open(STDOUT_FILENO, VelIODevice::WriteOnly)) {
        return 1;
    }
    VelTextStream stream(&out);
    doc.save(stream, 2);
    stream.flush();
    return stream.status() == VelTextStream::Ok ? 0 : 1;
}
