"""HTML to Markdown with the quillform converter.

    >>> import quillform
    >>> quillform.convert("<h1>Title</h1><p>Some <b>bold</b> text</p>")
    '# Title\\n\\nSome **bold** text'

convert() takes the options of the quillform command as keywords, with the
same values and defaults, and writes the same Markdown (without the final
newline the command adds). A Converter built once converts any number of
pages, from any number of threads at once: the GIL is released while a page
is converted, so a thread pool uses every core.
"""

from collections.abc import Iterable
from typing import Optional, Union

from . import _quillform

__all__ = ["Converter", "convert", "__version__"]
__version__: str = _quillform.__version__

_OPTIONS_DOC = """
    Rule sets (both off by default; with both, the GFM table rules take the
    table cells):
      gfm              add GitHub Flavored Markdown: pipe tables,
                       strikethrough and task list items
      faithful         write Markdown that renders to what the page shows:
                       text escaped, spacing and line breaks kept, code as
                       its text, blocks kept apart

    Markdown style (a value outside the allowed ones raises ValueError):
      heading_style         "atx" (default) or "setext"
      horizontal_rule       three or more of *, _ or - (default "* * *")
      bullet_list_marker    "-" (default), "+" or "*"
      code_block_style      "indented" (default) or "fenced"
      fence                 "```" (default) or "~~~"
      em_delimiter          "_" (default) or "*"
      strong_delimiter      "**" (default) or "__"
      link_style            "inlined" (default) or "referenced"
      link_reference_style  "full" (default), "collapsed" or "shortcut"
      domain                host written in front of relative link and image
                            addresses ("" by default: left as they are)

    Elements:
      keep      tag names written as HTML (elements without a rule only)
      remove    tag names dropped with their content (elements without a
                rule only; keep wins over remove)
      selector  a CSS selector: convert the children of every matching
                element instead of those of <body> (ValueError when invalid)

    Input:
      encoding  for bytes only: read them in this encoding (a label such as
                "windows-1252" or "gbk") whatever the page declares. Without
                it, bytes are read as the quillform command reads a file:
                the byte-order mark, else a <meta charset>, else UTF-8.
"""


class Converter:
    """A converter built once for the options given as keywords.

    convert(html) may then be called any number of times, from any number
    of threads at once.
    """

    __slots__ = ("_native",)

    def __init__(
        self,
        *,
        gfm: bool = False,
        faithful: bool = False,
        heading_style: str = "atx",
        horizontal_rule: str = "* * *",
        bullet_list_marker: str = "-",
        code_block_style: str = "indented",
        fence: str = "```",
        em_delimiter: str = "_",
        strong_delimiter: str = "**",
        link_style: str = "inlined",
        link_reference_style: str = "full",
        domain: str = "",
        keep: Iterable[str] = (),
        remove: Iterable[str] = (),
        selector: Optional[str] = None,
        encoding: Optional[str] = None,
    ) -> None:
        options = dict(locals())
        del options["self"]
        self._native = _quillform.Converter(**options)

    def convert(self, html: Union[str, bytes]) -> str:
        """The Markdown of html, a whole page or a fragment.

        html is a str, or bytes read as the quillform command reads a file
        (see encoding). The result has no final newline; "" when there is
        nothing to write. Raises ValueError when bytes cannot be read in the
        given encoding.
        """
        return self._native.convert(html)


def convert(
    html: Union[str, bytes],
    *,
    gfm: bool = False,
    faithful: bool = False,
    heading_style: str = "atx",
    horizontal_rule: str = "* * *",
    bullet_list_marker: str = "-",
    code_block_style: str = "indented",
    fence: str = "```",
    em_delimiter: str = "_",
    strong_delimiter: str = "**",
    link_style: str = "inlined",
    link_reference_style: str = "full",
    domain: str = "",
    keep: Iterable[str] = (),
    remove: Iterable[str] = (),
    selector: Optional[str] = None,
    encoding: Optional[str] = None,
) -> str:
    """The Markdown of html, a whole page or a fragment.

    html is a str, or bytes read as the quillform command reads a file (see
    encoding). The result has no final newline; "" when there is nothing to
    write. To convert many pages with the same options, build a Converter
    once instead.
    """
    options = dict(locals())
    del options["html"]
    return Converter(**options).convert(html)


Converter.__doc__ = (Converter.__doc__ or "") + _OPTIONS_DOC
convert.__doc__ = (convert.__doc__ or "") + _OPTIONS_DOC
