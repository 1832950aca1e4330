# funksional: higher-order code. Functions that return closures over
# changing state, a counter closure, composition, lambdas called in a
# loop, and a list of 1.5 million integers mapped, filtered and folded
# with callbacks.

from functools import reduce


def make_counter():
    n = 0

    def step():
        nonlocal n
        n = n + 1
        return n

    return step


# An accumulator: each call changes the state its closure captured.
def make_accumulator(modulus):
    total = 0

    def add(x):
        nonlocal total
        total = (total * 31 + x) % modulus
        return total

    return add


def make_adder(k):
    return lambda x: x + k


def compose(f, g):
    return lambda x: f(g(x))


def main():
    count = make_counter()
    acc = make_accumulator(1000003)
    adders = []
    for k in range(8):
        adders.append(make_adder(k * 5))
    h = compose(make_adder(7), lambda x: x * 3 % 1009)
    square = lambda x: x * x % 10007
    last = 0
    i = 0
    while i < 600000:
        last = acc(h(i) + square(i) + adders[i % 8](i % 97))
        count()
        i = i + 1
    print(f"closures = {last} {count()}")

    n = 1500000
    xs = list(range(n))
    ys = list(map(lambda x: x * 3 % 101, xs))
    zs = list(filter(lambda x: x % 2 == 0, ys))
    total = reduce(lambda a, x: a + x, zs, 0)
    trace = reduce(lambda a, x: (a * 7 + x) % 1000003, xs, 0)
    print(f"map = {len(ys)} {ys[n - 1]}")
    print(f"filter = {len(zs)} fold = {total} {trace}")


main()
