"""Lists the events python3's xml.sax reports for a file, one a line, in the
form the XML reader's tests list their own: the oracle of those tests.

Usage: python3 sax_events.py FILE
"""
import sys
import xml.sax


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


class Lister(xml.sax.handler.ContentHandler):
    def __init__(self, out):
        super().__init__()
        self.out = out

    def startDocument(self):
        self.out.append("start-document")

    def endDocument(self):
        self.out.append("end-document")

    def startElement(self, name, attrs):
        self.out.append("start " + name + "".join(" %s=%s" % (k, escape(attrs[k])) for k in attrs.getNames()))

    def endElement(self, name):
        self.out.append("end " + name)

    def characters(self, content):
        self.out.append("chars " + escape(content))


out = []
try:
    xml.sax.parse(sys.argv[1], Lister(out))
except xml.sax.SAXParseException as e:
    out.append("error line %d" % e.getLineNumber())
sys.stdout.write("".join(line + "\n" for line in out))
