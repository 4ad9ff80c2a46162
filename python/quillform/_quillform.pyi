# The native part of the quillform package; quillform/__init__.py gives the
# public signatures and documents the options.
from typing import Any, Union

__version__: str

class Converter:
    def __init__(self, **options: Any) -> None: ...
    def convert(self, html: Union[str, bytes]) -> str: ...
