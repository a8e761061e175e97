"""Type aliases shared by the modules of qel_scipy."""

from typing import Any, Literal, Protocol, TypeAlias, TypeVar, overload

import numpy
import numpy.typing

# A single number: what gives a numpy.float64 back where every argument is one.
Scalar: TypeAlias = float | int | numpy.floating[Any] | numpy.integer[Any]
Array: TypeAlias = numpy.typing.NDArray[numpy.float64]
ArrayLike: TypeAlias = numpy.typing.ArrayLike
# What `random_state` accepts, as QEL.rvs accepts it.
RandomState: TypeAlias = (
    int | numpy.integer[Any] | numpy.random.SeedSequence | numpy.random.Generator | numpy.random.RandomState | None
)
Size: TypeAlias = int | tuple[int, ...] | None

# The letters of `moments`, in SciPy's order m, v, s, k: one letter gives one
# value, more give a tuple.
OneMoment: TypeAlias = Literal["m", "v", "s", "k"]
TwoMoments: TypeAlias = Literal["mv", "ms", "mk", "vs", "vk", "sk"]
ThreeMoments: TypeAlias = Literal["mvs", "mvk", "msk", "vsk"]
FourMoments: TypeAlias = Literal["mvsk"]

# The per-element methods are built from the native method table at import
# (_methods.py); these protocols give them their types, one per kind of
# first argument. Each has an overload for scalars (a numpy.float64 back)
# and one for anything array-like (an array back). mypy sees them overlap,
# and they do in one case only: a 0-d array is array-like and gives a
# numpy.float64 at run time, as in SciPy.

R = TypeVar("R", numpy.float64, Array)
R_co = TypeVar("R_co", numpy.float64, Array, covariant=True)


class FunctionOfX(Protocol):
    @overload
    def __call__(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def __call__(self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> Array: ...


class FunctionOfQ(Protocol):
    @overload
    def __call__(self, q: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def __call__(self, q: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> Array: ...


class Statistic(Protocol):
    @overload
    def __call__(self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def __call__(self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> Array: ...


class FrozenOfX(Protocol[R_co]):
    @overload
    def __call__(self, x: Scalar) -> R_co: ...  # type: ignore[overload-overlap]
    @overload
    def __call__(self, x: ArrayLike) -> Array: ...


class FrozenOfQ(Protocol[R_co]):
    @overload
    def __call__(self, q: Scalar) -> R_co: ...  # type: ignore[overload-overlap]
    @overload
    def __call__(self, q: ArrayLike) -> Array: ...


class FrozenStatistic(Protocol[R_co]):
    def __call__(self) -> R_co: ...
