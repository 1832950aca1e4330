import sys

sys.setrecursionlimit(10000)


class Duyun:
    def __init__(self, d, n):
        self.d = d
        self.n = n


bas = None
for i in range(900):
    bas = Duyun(i, bas)


def gez(x):
    def komekci():
        return x.d

    if x.n is None:
        return komekci()
    return komekci() + gez(x.n)


t = 0
for i in range(2000):
    t += gez(bas)
print(t)
