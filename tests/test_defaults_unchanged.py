"""The default parameters keep every result bit for bit through the changes
that moved cut-offs and switch points for heavy tails and large a: the
digests below were taken from the build before those changes, over inputs
that reach both cut-offs, the far tails and the clamped ends of the map."""

import hashlib

import numpy as np

import qel

DIGESTS = {
    "pdf": "675534c722eddd99a95c539e6609b11233fd21e5e4003371d17f952b4b12e5cc",
    "cdf": "16e8c7654f6bf8beb127e04912a4f600eeaa86838b46f0bee30c947e0a0228ba",
    "ppf": "f02b769f14022c89ea1225b6d1231a20eeb85a083a6f600aacbf21c86ddb96ec",
    "qel_values_from_normal_values": "b9feeea2d68074b5b5a670fdbc014adfa46b2a2f914e8a0a87844c9e8e2ff03c",
}


def test_default_results_are_bit_identical():
    rng = np.random.default_rng(7)
    x = np.concatenate([np.linspace(-70, 70, 20001), rng.uniform(-8, 8, 5000)])
    p = np.concatenate([np.linspace(0, 1, 2001), rng.uniform(0, 1, 500), 10.0 ** -np.arange(1, 300, 7.0),
                        1 - 10.0 ** -np.arange(1, 16, 0.5)])
    v = np.concatenate([np.linspace(-6, 6, 20001), rng.standard_normal(5000)])
    q = qel.QEL()
    inputs = {"pdf": x, "cdf": x, "ppf": p, "qel_values_from_normal_values": v}
    for method, values in inputs.items():
        digest = hashlib.sha256(getattr(q, method)(values).tobytes()).hexdigest()
        assert digest == DIGESTS[method], method
