"""The `moments` argument of `stats`, read as SciPy reads it."""

# Each letter and the native statistic it names, in the order of the result.
MOMENT_STATISTICS = (("m", "mean"), ("v", "var"), ("s", "skew"), ("k", "kurtosis"))


def requested(moments: str) -> list[str]:
    """The native statistics `moments` asks for, in SciPy's order m, v, s, k
    (excess kurtosis); other letters are ignored, as SciPy ignores them."""
    return [statistic for letter, statistic in MOMENT_STATISTICS if letter in moments]
