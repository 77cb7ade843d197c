// Builds a small document through the installed headers and library and prints it.
#include <veldom/veldom.h>

#include <iostream>

int main()
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement("inventory");
    doc.appendChild(root);
    VelDomElement item = doc.createElement("item");
    item.setAttribute("sku", "A-1");
    item.appendChild(doc.createTextNode("bolts & nuts"));
    root.appendChild(item);
    std::cout << doc.toString(-1);
    return root.firstChildElement("item").attribute("sku") == "A-1" ? 0 : 1;
}
