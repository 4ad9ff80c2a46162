"""The quillform Python module against the quillform command.

QUILLFORM_BIN names the command; the module is imported from PYTHONPATH.
"""

import inspect
import os
import pydoc
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import quillform

FIXTURES = Path(__file__).parent / "fixtures"
COMMAND = os.environ.get("QUILLFORM_BIN", "quillform")


def command_flags(options):
    """The command-line flags for the keyword options of convert()."""
    flags = []
    for key, value in options.items():
        flag = "--" + key.replace("_", "-")
        if isinstance(value, bool):
            if value:
                flags.append(flag)
        elif isinstance(value, (list, tuple)):
            for item in value:
                flags += [flag, item]
        else:
            flags += [flag, value]
    return flags


def run_command(page: bytes, options):
    done = subprocess.run([COMMAND, *command_flags(options)], input=page, capture_output=True, check=True)
    assert done.stderr == b""
    return done.stdout.decode("utf-8")


OPTION_CASES = [
    {},
    {"gfm": True},
    {"faithful": True},
    {"gfm": True, "faithful": True},
    {"heading_style": "setext"},
    {"horizontal_rule": "---"},
    {"horizontal_rule": "_ _ _"},
    {"bullet_list_marker": "+"},
    {"bullet_list_marker": "*"},
    {"code_block_style": "fenced"},
    {"code_block_style": "fenced", "fence": "~~~"},
    {"em_delimiter": "*"},
    {"strong_delimiter": "__"},
    {"link_style": "referenced"},
    {"link_style": "referenced", "link_reference_style": "collapsed"},
    {"link_style": "referenced", "link_reference_style": "shortcut"},
    {"domain": "docs.example.org"},
    {"keep": ["span", "IFRAME"]},
    {"remove": ["nav", "span"]},
    {"keep": ["iframe"], "remove": ["iframe", "nav"]},
    {"selector": "div.post"},
    {"selector": "div.post > p, h1", "gfm": True},
    {"selector": "article"},
    {"gfm": True, "heading_style": "setext", "bullet_list_marker": "*", "em_delimiter": "*",
     "strong_delimiter": "__", "link_style": "referenced", "link_reference_style": "shortcut",
     "domain": "example.org", "remove": ["nav"]},
]


def case_id(options):
    return ",".join(f"{k}={v}" for k, v in options.items()) or "defaults"


@pytest.mark.parametrize("options", OPTION_CASES, ids=case_id)
@pytest.mark.parametrize("fixture", ["page.html", "gbk.html"])
def test_writes_what_the_command_writes(fixture, options):
    page = (FIXTURES / fixture).read_bytes()
    want = run_command(page, options)
    got = quillform.convert(page, **options)
    assert got + "\n" == want if want else got == ""
    # A Converter built once writes the same.
    assert quillform.Converter(**options).convert(page) == got


def test_str_input_reads_as_utf8_bytes():
    page = (FIXTURES / "page.html").read_bytes()
    assert quillform.convert(page.decode("utf-8"), gfm=True) == quillform.convert(page, gfm=True)
    # A byte-order mark at the start of a str is dropped, as in a file.
    assert quillform.convert("\ufeff<p>x</p>") == "x"


@pytest.mark.parametrize(
    "html, options, want",
    [
        # declared with <meta http-equiv>; the rest of the fixture is GBK too
        ((FIXTURES / "gbk.html").read_bytes(), {}, "## 中文标题\n\n这是 **粗体** 文字， [链接](/t/1)。\n\n- 第一\n- 第二"),
        ("<p>中文</p>".encode("gbk"), {"encoding": "gb2312"}, "中文"),
        # the given encoding wins over the declaration
        (b"<meta charset=utf-8><p>\xd6\xd0\xce\xc4</p>", {"encoding": "GBK"}, "中文"),
        ("<p>中文 ✓</p>".encode("utf-8"), {}, "中文 ✓"),
        (b"\xef\xbb\xbf<p>bom</p>", {}, "bom"),
        ("<p>é</p>".encode("utf-16-le"), {"encoding": "utf-16le"}, "é"),
        (b"\xff\xfe" + "<p>é</p>".encode("utf-16-le"), {}, "é"),
        ((FIXTURES / "undeclared-1252.html").read_bytes(), {"encoding": "windows-1252"},
         "Café – naïve “quotes” £5"),
        (bytearray(b"<p>from a bytearray</p>"), {}, "from a bytearray"),
        (memoryview(b"<p>from a view</p>"), {}, "from a view"),
    ],
    ids=["gbk-declared", "gb2312-given", "given-wins", "utf8-undeclared", "utf8-bom", "utf16-given",
         "utf16-bom", "windows-1252-given", "bytearray", "memoryview"],
)
def test_bytes_are_decoded_as_the_command_decodes_files(html, options, want):
    assert quillform.convert(html, **options) == want


def test_undecodable_bytes_come_back_replaced():
    # Undeclared, invalid UTF-8: kept as they are by the decoder, so the
    # result holds replacement characters rather than failing.
    page = (FIXTURES / "undeclared-1252.html").read_bytes()
    assert quillform.convert(page) == run_command(page, {}).rstrip("\n")
    assert "\ufffd" in quillform.convert(page)


@pytest.mark.parametrize(
    "options, error, words",
    [
        ({"heading_style": "Setext"}, ValueError, ["'Setext'", "heading_style", "atx (default) or setext"]),
        ({"horizontal_rule": "**"}, ValueError, ["horizontal_rule", "three or more of *, _ or -"]),
        ({"bullet_list_marker": "•"}, ValueError, ["bullet_list_marker", "- (default), + or *"]),
        ({"code_block_style": "fence"}, ValueError, ["code_block_style", "indented (default) or fenced"]),
        ({"fence": "'''"}, ValueError, ["fence", "``` (default) or ~~~"]),
        ({"em_delimiter": "**"}, ValueError, ["em_delimiter", "_ (default) or *"]),
        ({"strong_delimiter": "*"}, ValueError, ["strong_delimiter", "** (default) or __"]),
        ({"link_style": "inline"}, ValueError, ["link_style", "inlined (default) or referenced"]),
        ({"link_reference_style": ""}, ValueError, ["link_reference_style", "full (default), collapsed or shortcut"]),
        ({"selector": "div["}, ValueError, ["invalid selector 'div['"]),
        ({"selector": ""}, ValueError, ["invalid selector"]),
        ({"encoding": "klingon"}, ValueError, ["unknown encoding 'klingon'"]),
        ({"keep": [""]}, ValueError, ["keep", "empty"]),
        ({"keep": "span"}, TypeError, ["keep", "iterable of tag names", "str"]),
        ({"remove": [3]}, TypeError, ["remove", "str"]),
        ({"heading_style": 1}, TypeError, ["heading_style", "str", "int"]),
        ({"domain": None}, TypeError, ["domain"]),
        ({"headings": "atx"}, TypeError, ["headings"]),
    ],
)
def test_bad_options_raise(options, error, words):
    for build in (lambda: quillform.convert("<p>x</p>", **options), lambda: quillform.Converter(**options)):
        with pytest.raises(error) as raised:
            build()
        for word in words:
            assert word in str(raised.value)


def test_bad_input_raises():
    converter = quillform.Converter()
    with pytest.raises(TypeError, match="html must be str or bytes, not int"):
        converter.convert(3)
    with pytest.raises(TypeError, match="encoding applies to bytes"):
        quillform.convert("<p>x</p>", encoding="gbk")


def test_options_are_keyword_only():
    with pytest.raises(TypeError):
        quillform.convert("<p>x</p>", True)  # noqa: the flag must be named
    with pytest.raises(TypeError):
        quillform.Converter(True)


def command_help_flags():
    """(keyword, default shown or None) for each option of `quillform --help`."""
    lines = subprocess.run([COMMAND, "--help"], capture_output=True, check=True, text=True).stdout.splitlines()
    flags = []
    for at, line in enumerate(lines):
        found = re.match(r"  (?:-\w, |    )--([\w-]+)(?: (\S+))?(?:\s+(.*))?$", line)
        if not found or found.group(1) in ("output", "help", "version"):
            continue
        # A long flag puts what it accepts on the next line.
        accepts = found.group(3) or (lines[at + 1].strip() if at + 1 < len(lines) else "")
        default = re.search(r'(\S+) \(default\)|\(default "([^"]+)"\)', accepts)
        flags.append((found.group(1).replace("-", "_"), default and (default.group(1) or default.group(2))))
    return flags


def test_every_command_option_is_a_keyword_with_its_default():
    flags = command_help_flags()
    assert len(flags) == len(set(flags)) >= 15
    assert sum(default is not None for _, default in flags) == 9
    for function in (quillform.convert, quillform.Converter):
        parameters = inspect.signature(function).parameters
        keywords = [p for p in parameters.values() if p.kind == p.KEYWORD_ONLY]
        assert sorted(p.name for p in keywords) == sorted(name for name, _ in flags)
        for name, default in flags:
            if default is not None:
                assert parameters[name].default == default, name
        assert parameters["gfm"].default is False and parameters["faithful"].default is False
        assert parameters["keep"].default == () and parameters["selector"].default is None


def test_help_shows_the_options():
    for function in (quillform.convert, quillform.Converter):
        text = pydoc.render_doc(function)
        for name, _ in command_help_flags():
            assert name in text
        assert '"setext"' in text and "ValueError" in text


def test_threads_share_a_converter():
    pages = [(FIXTURES / "page.html").read_bytes(), (FIXTURES / "gbk.html").read_bytes(),
             "<p>a <em>b</em> <del>c</del></p>", b"<ul><li>x</li></ul>"] * 25
    converter = quillform.Converter(gfm=True, faithful=True, link_style="referenced")
    want = [converter.convert(page) for page in pages]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(converter.convert, pages)) == want
        # convert() with its own options in each call, also at once
        setexts = list(pool.map(lambda page: quillform.convert(page, heading_style="setext"), pages))
    assert setexts == [quillform.convert(page, heading_style="setext") for page in pages]


def test_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", quillform.__version__)
