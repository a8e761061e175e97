"""Type aliases shared by the modules of qel_scipy."""

from typing import Any, Literal, TypeAlias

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
