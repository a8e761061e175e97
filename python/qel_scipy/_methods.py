"""The drop-in's per-element methods, built from the drop-in's rows of the
native method table (src/methods/method_table.hpp): one row there gives the unbound method, the
frozen one, the private kernel SciPy's machinery calls, and their
docstrings."""

from collections.abc import Callable
from typing import Any, NamedTuple

from . import _native

_evaluate = _native.evaluate


class Row(NamedTuple):
    name: str
    argument: str  # "x", "q", "statistic" or "internal"
    summary: str


ROWS = tuple(Row(*row) for row in _native.method_rows())

_PARAMETERS = """a, b : array_like
    Shape parameters: tail heaviness a > 0 and asymmetry |b| < a.
loc : array_like, optional
    Location (default 0).
scale : array_like, optional
    Scale (default 1)."""

_FIRST = {
    "x": "x : array_like\n    Quantiles.\n",
    "q": "q : array_like\n    Probabilities.\n",
    "statistic": "",
}

_RETURNS = """
Returns
-------
{name} : numpy.float64 or ndarray
    A numpy.float64 where every argument is a scalar, else an array of the
    arguments' broadcast shape. NaN where the parameters are invalid
    (a <= 0, |b| >= a, scale <= 0, anything not finite).
"""


def docstring(row: Row, frozen: bool) -> str:
    """A numpy-style docstring from the row's summary."""
    parameters = _FIRST[row.argument] + ("" if frozen else _PARAMETERS)
    text = row.summary + "\n"
    if parameters:
        text += "\nParameters\n----------\n" + parameters.rstrip("\n") + "\n"
    return text + _RETURNS.format(name=row.name)


def split(args: tuple[Any, ...], kwds: dict[str, Any], parse: Callable[..., Any]) -> tuple[Any, Any, Any, Any]:
    """(a, b, loc, scale) of a call, read as SciPy reads them: positional
    without keywords directly, anything else through SciPy's own parser
    (its errors included)."""
    if not kwds:
        n = len(args)
        if n == 2:
            return args[0], args[1], 0.0, 1.0
        if n == 4:
            return args[0], args[1], args[2], args[3]
        if n == 3:
            return args[0], args[1], args[2], 1.0
    (a, b), loc, scale = parse(*args, **kwds)
    return a, b, loc, scale


def unbound(row: Row) -> Callable[..., Any]:
    """The method of the family, with SciPy's signature."""
    name = row.name
    if row.argument == "x":
        def method(self: Any, x: Any, *args: Any, **kwds: Any) -> Any:
            return _evaluate(name, x, *split(args, kwds, self._parse_args))
    elif row.argument == "q":
        def method(self: Any, q: Any, *args: Any, **kwds: Any) -> Any:  # type: ignore[misc]
            return _evaluate(name, q, *split(args, kwds, self._parse_args))
    else:
        def method(self: Any, *args: Any, **kwds: Any) -> Any:  # type: ignore[misc]
            return _evaluate(name, 0.0, *split(args, kwds, self._parse_args))
    method.__name__ = method.__qualname__ = name
    method.__doc__ = docstring(row, frozen=False)
    return method


def kernel(row: Row) -> Callable[..., Any]:
    """The standardised kernel SciPy's machinery calls (_pdf, _ppf,
    _entropy, ...): shape parameters only, loc 0 and scale 1."""
    name = row.name
    if row.argument == "statistic":
        def private(self: Any, a: Any, b: Any) -> Any:
            return _evaluate(name, 0.0, a, b, 0.0, 1.0)
    else:
        def private(self: Any, x: Any, a: Any, b: Any) -> Any:  # type: ignore[misc]
            return _evaluate(name, x, a, b, 0.0, 1.0)
    private.__name__ = private.__qualname__ = "_" + name
    return private


def frozen(row: Row) -> Callable[..., Any]:
    """The method of a frozen distribution, on its bound parameters."""
    name = row.name
    if row.argument == "x":
        def method(self: Any, x: Any) -> Any:
            return _evaluate(name, x, *self._params)
    elif row.argument == "q":
        def method(self: Any, q: Any) -> Any:  # type: ignore[misc]
            return _evaluate(name, q, *self._params)
    else:
        def method(self: Any) -> Any:  # type: ignore[misc]
            return _evaluate(name, 0.0, *self._params)
    method.__name__ = method.__qualname__ = name
    method.__doc__ = docstring(row, frozen=True)
    return method


def public(rows: tuple[Row, ...] = ROWS) -> tuple[Row, ...]:
    """The rows that are methods of their own."""
    return tuple(row for row in rows if row.argument != "internal")


def attach(cls: type, make: Callable[[Row], Callable[..., Any]], prefix: str = "") -> None:
    """Each public row's method, made by `make`, as an attribute of cls."""
    for row in public():
        setattr(cls, prefix + row.name, make(row))
