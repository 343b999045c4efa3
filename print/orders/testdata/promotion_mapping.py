"""Reads a promotions mapping document with python3's xml.sax as the print
kit's mapping reader does, and lists what it read in the form the kit's
tests list their own mapping: the oracle of those tests.

Every piece of text goes to the element most recently started while it
is open (text after an element's end is no element's). A "key"
whose text is the application key starts its section (and a new, empty
mapping); another "key" ends it. Within the section: the two flags (the
platform's truth value of a text), "name" (a new event), "id" and
"description" (appended) of the current promotion. A "promotion" adds an
entry to the current event's list wherever it stands. A declared entity
stops the reading at the declaration, as the kit's reader refuses it.

Usage: python3 promotion_mapping.py FILE APPKEY
"""
import sys
import xml.sax
from xml.sax import expatreader


def truth(text):
    t = text.lstrip(" \t\n\r")
    if t[:1] in "+-":
        t = t[1:]
    t = t.lstrip("0")
    return t[:1] != "" and t[:1] in "YyTt123456789"


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


class Reader(xml.sax.handler.ContentHandler):
    def __init__(self, app_key):
        super().__init__()
        self.app_key = app_key
        self.mapping = None
        self.guest = False
        self.upgrade = False
        self.element = ""
        self.event = None
        self.entry = None
        self.in_section = False

    def startElement(self, name, attrs):
        self.element = name
        if name != "promotion":
            return
        self.entry = None
        if self.mapping is None or self.event is None or self.event not in self.mapping:
            return
        self.entry = {}
        self.mapping[self.event].append(self.entry)

    def endElement(self, name):
        self.element = ""

    def characters(self, text):
        if self.element == "key":
            if text == self.app_key:
                self.in_section = True
                self.mapping = {}
            else:
                self.in_section = False
            return
        if not self.in_section:
            return
        if self.element == "is_guest_flow_enabled":
            self.guest = truth(text)
        elif self.element == "upgrade_user_flow_enabled":
            self.upgrade = truth(text)
        elif self.element == "name":
            self.event = text
            self.mapping[text] = []
        elif self.element in ("id", "description") and self.entry is not None:
            if self.element == "id":
                self.entry["id"] = text
            else:
                self.entry["description"] = self.entry.get("description", "") + text


class EntityRefusingParser(expatreader.ExpatParser):
    def reset(self):
        super().reset()
        self._parser.EntityDeclHandler = self._refuse

    def _refuse(self, *args):
        raise xml.sax.SAXException("entity declared")


def listing(reader):
    lines = ["guest=%d upgrade=%d" % (reader.guest, reader.upgrade)]
    if reader.mapping is None:
        lines.append("mapping none")
    else:
        for event in sorted(reader.mapping, key=lambda e: e.encode("utf-8")):
            lines.append("event " + escape(event))
            for entry in reader.mapping[event]:
                lines.append(" entry id=%s description=%s" % (
                    escape(entry["id"]) if "id" in entry else "-",
                    escape(entry["description"]) if "description" in entry else "-"))
    return "".join(line + "\n" for line in lines)


reader = Reader(sys.argv[2])
parser = EntityRefusingParser()
parser.setFeature(xml.sax.handler.feature_external_ges, False)
parser.setContentHandler(reader)
try:
    parser.parse(sys.argv[1])
except Exception:
    pass
sys.stdout.write(listing(reader))
