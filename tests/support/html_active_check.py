#!/usr/bin/env python3
"""html_active_check.py - finds anything executable or loading in HTML.

Reads fragments separated by NUL bytes on standard input, parses each with
html5lib (the HTML5 parsing algorithm a browser uses, as body content) and
prints one line per finding: "<fragment number> <what>". Prints nothing
when every fragment is inert. Exits 2 when html5lib is missing.
"""
import re
import sys

try:
    import html5lib
except ImportError:
    sys.exit(2)

ACTIVE = {"script", "style", "iframe", "frame", "frameset", "object", "embed", "applet",
          "form", "meta", "base", "link", "svg", "math", "input", "button", "textarea",
          "select", "audio", "video", "source", "template", "noscript", "bgsound", "isindex",
          "portal", "image", "keygen"}
URL_ATTRS = {"href", "src", "action", "formaction", "data", "background", "poster", "cite",
             "longdesc", "srcset", "xlink:href", "codebase", "dynsrc", "lowsrc", "ping",
             "usemap", "manifest", "profile", "archive", "classid"}
OK_SCHEMES = ("http:", "https:", "mailto:", "cid:")
IMG_DATA = re.compile(r"^data:image/(png|gif|jpeg|jpg|webp)[;,]", re.I)
BAD_STYLE = re.compile(r"url\s*\(|expression|javascript|behavior|binding|@import|\\", re.I)


def findings(fragment):
    tree = html5lib.parseFragment(fragment, treebuilder="etree", namespaceHTMLElements=False)
    for el in tree.iter():
        if not isinstance(el.tag, str):
            continue
        tag = el.tag.split("}")[-1].lower()
        if tag in ACTIVE or "}" in el.tag:
            yield "element " + tag
        for name, value in el.attrib.items():
            name = name.split("}")[-1].lower()
            if name.startswith("on"):
                yield "attribute " + name
            if name == "style" and BAD_STYLE.search(value):
                yield "style " + value
            if name in URL_ATTRS:
                url = re.sub(r"[\t\r\n]", "", value).strip(" \x00-\x20").lower()
                if tag == "img" and name == "src" and IMG_DATA.match(url):
                    continue
                if tag in ("a", "img") and name in ("href", "src") and (
                        url.startswith(OK_SCHEMES) or url.startswith("#")):
                    continue
                yield "url %s=%s" % (name, value)


def main():
    data = sys.stdin.buffer.read().decode("utf-8", "replace")
    for n, fragment in enumerate(data.split("\0")):
        for f in findings(fragment):
            print(n, f)


main()
