#!/usr/bin/env python3
"""Checks `veldom format` against real documents, with Python's parser as the judge.

For every well-formed file given (or found under the directories given), the script formats it
with the default options and reads both the input and the output with Python's own parser. It
reports a file as changed when the two differ in any element, attribute, comment, processing
instruction, internal-subset declaration or prolog order, or in any character of the text of
mixed content or of content under xml:space="preserve" (white space that stands alone between
elements elsewhere is indentation, which formatting may change). It also formats the output once
more and reports a file whose second output is not the first byte for byte.

Usage: scripts/format-corpus-check.py [--legacy DIR] VELDOM [PATH...]
       (default paths: /usr/share /etc)
With --legacy, every file whose text some legacy encoding can hold is also written to DIR in that
encoding (declared in its XML declaration) and checked there too: installed files are mostly
UTF-8.
An opt-in check, not part of ctest: it depends on what the machine has installed.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import xml.parsers.expat

SUFFIXES = ('.xml', '.svg', '.rss', '.atom', '.xsd', '.xsl', '.xslt', '.docbook', '.pom', '.ui', '.glade',
            '.xhtml', '.kml', '.gpx', '.plist', '.metainfo', '.policy', '.conf')
sys.setrecursionlimit(1 << 20)


def collect(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for root, _, files in os.walk(path):
            for name in files:
                if name.endswith(SUFFIXES):
                    full = os.path.join(root, name)
                    if os.path.isfile(full) and not os.path.islink(full):
                        yield full


class Reader:
    """The information of a document: prolog events in order and a tree of the root element."""

    def __init__(self, data):
        self.prolog = []        # top-level events in order, the DTD's declarations among them
        self.stack = []
        self.root = None
        self.in_cdata = False
        self.in_dtd = False
        p = xml.parsers.expat.ParserCreate()
        p.buffer_text = True
        p.ordered_attributes = True
        p.StartElementHandler = self.start
        p.EndElementHandler = self.end
        p.CharacterDataHandler = self.text
        p.CommentHandler = lambda data: self.add(('comment', data))
        p.ProcessingInstructionHandler = lambda target, data: self.add(('pi', target, data))
        p.StartCdataSectionHandler = self.cdata_start
        p.EndCdataSectionHandler = self.cdata_end
        p.StartDoctypeDeclHandler = self.doctype
        p.EndDoctypeDeclHandler = self.doctype_end
        p.ElementDeclHandler = lambda name, model: self.add(('element-decl', name, repr(model)))
        p.AttlistDeclHandler = lambda *a: self.add(('attlist-decl',) + a)
        p.EntityDeclHandler = lambda *a: self.add(('entity-decl',) + a)
        p.NotationDeclHandler = lambda *a: self.add(('notation-decl',) + a)
        p.SkippedEntityHandler = lambda name, pe: self.add(('skipped', name, pe))
        p.Parse(data, True)

    def add(self, item):
        if self.stack:
            self.stack[-1][2].append(item)
        else:
            self.prolog.append(item)

    def start(self, name, attributes):
        element = ('element', name, [], tuple(sorted(zip(attributes[::2], attributes[1::2]))))
        self.add(element)
        self.stack.append(element)

    def end(self, name):
        self.stack.pop()

    def text(self, data):
        if not self.stack:
            return
        children = self.stack[-1][2]
        kind = 'cdata' if self.in_cdata else 'text'
        if children and children[-1][0] == kind:
            children[-1] = (kind, children[-1][1] + data)
        else:
            children.append((kind, data))

    def cdata_start(self):
        self.in_cdata = True
        self.add(('cdata', ''))

    def cdata_end(self):
        self.in_cdata = False

    def doctype(self, name, system_id, public_id, has_subset):
        self.add(('doctype', name, system_id, public_id))

    def doctype_end(self):
        self.add(('doctype-end',))


def space_only(text):
    return all(c in ' \t\r\n' for c in text)


def canonical(prolog):
    """The information, with the white space that is only indentation taken away."""
    out = []
    # Iterative: (item, keep flags of the content it stands in)
    work = [(item, 0) for item in reversed(prolog)]
    while work:
        item, keep = work.pop()
        if item == 'end':
            out.append(('end',))
            continue
        if item[0] != 'element':
            if item[0] == 'text' and not keep and space_only(item[1]):
                continue
            out.append(item)
            continue
        _, name, children, attributes = item
        k = keep
        space = dict(attributes).get('xml:space')
        if space == 'preserve':
            k |= 2
        elif space == 'default':
            k &= ~2
        if any(c[0] in ('cdata', 'skipped') or (c[0] == 'text' and not space_only(c[1])) for c in children):
            k |= 1
        out.append(('element', name, attributes))
        work.append(('end', 0))
        for c in reversed(children):
            work.append((c, k))
    # The DTD's own white space between declarations is not kept by the parser at all.
    return out


def veldom(tool, path=None, data=None):
    args = [tool, 'format', path if path else '-']
    r = subprocess.run(args, input=data, capture_output=True, timeout=120)
    return r.returncode, r.stdout, r.stderr


def check(tool, path):
    with open(path, 'rb') as f:
        data = f.read()
    try:
        before = canonical(Reader(data).prolog)
    except Exception:
        return 'skipped', path, 'not well-formed for the oracle'
    status, first, err = veldom(tool, path)
    if status != 0:
        return 'failed', path, err.decode('utf-8', 'replace').strip()
    try:
        after = canonical(Reader(first).prolog)
    except Exception as e:
        return 'unparsable', path, str(e)
    if before != after:
        for i, (a, b) in enumerate(zip(before, after)):
            if a != b:
                return 'changed', path, 'first difference: %r became %r' % (a, b)
        return 'changed', path, 'lengths %d and %d' % (len(before), len(after))
    status, second, err = veldom(tool, data=first)
    if status != 0 or second != first:
        return 'unstable', path, 'formatting the output again changed it'
    return 'kept', path, ''


LEGACY = ('ISO-8859-1', 'ISO-8859-2', 'ISO-8859-15', 'windows-1250', 'windows-1251', 'windows-1252', 'KOI8-R',
          'Shift_JIS', 'EUC-JP', 'GB18030', 'Big5', 'EUC-KR', 'TIS-620', 'UTF-16', 'US-ASCII')
DECLARATION = re.compile(rb'^\s*<\?xml[^>]*\?>')
ENCODING = re.compile(rb'encoding\s*=\s*["\']([A-Za-z0-9._-]+)["\']')


def legacy_copies(files, directory):
    """Copies of the UTF-8 files in each legacy encoding that can hold all of their text."""
    os.makedirs(directory, exist_ok=True)
    made = []
    for n, path in enumerate(files):
        with open(path, 'rb') as f:
            data = f.read()
        declaration = DECLARATION.match(data)
        named = ENCODING.search(declaration.group(0)) if declaration else None
        if named and named.group(1).lower() not in (b'utf-8', b'utf8'):
            continue
        try:
            text = data.decode('utf-8')
        except UnicodeDecodeError:
            continue
        if text.startswith('\ufeff'):
            text = text[1:]
        body = text[declaration.end():] if declaration else text
        for encoding in LEGACY:
            if encoding == 'US-ASCII' and not body.isascii():
                continue
            try:
                encoded = ('<?xml version="1.0" encoding="%s"?>' % encoding + body).encode(
                    'utf-16' if encoding == 'UTF-16' else encoding)
            except (UnicodeEncodeError, LookupError):
                continue
            if encoding != 'UTF-16' and body.isascii():
                continue  # the same bytes as the original: nothing new
            out = os.path.join(directory, '%05d-%s-%s' % (n, encoding, os.path.basename(path)))
            with open(out, 'wb') as f:
                f.write(encoded)
            made.append(out)
    return made


def main():
    args = sys.argv[1:]
    legacy = None
    if len(args) >= 2 and args[0] == '--legacy':
        legacy, args = args[1], args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    tool = args[0]
    files = sorted(set(collect(args[1:] or ['/usr/share', '/etc'])))
    if legacy:
        files += legacy_copies(files, legacy)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for outcome, path, detail in pool.map(lambda p: check(tool, p), files):
            results.setdefault(outcome, []).append((path, detail))
    for outcome in ('changed', 'unparsable', 'unstable', 'failed'):
        for path, detail in results.get(outcome, []):
            print('%s: %s: %s' % (outcome, path, detail))
    checked = sum(len(v) for k, v in results.items() if k != 'skipped')
    print('files: %d well-formed of %d; kept %d, changed %d, unparsable output %d, unstable %d, '
          'format failed %d' % (checked, len(files), len(results.get('kept', [])), len(results.get('changed', [])),
                                len(results.get('unparsable', [])), len(results.get('unstable', [])),
                                len(results.get('failed', []))))
    bad = sum(len(results.get(k, [])) for k in ('changed', 'unparsable', 'unstable'))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
