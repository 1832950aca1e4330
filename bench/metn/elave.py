# elave: a text built by a million appends to one variable, with `+=` and
# with `m = m + ...`, then measured.


def main():
    n = 1000000
    m = ""
    for i in range(n):
        m += "ab"
    k = ""
    for i in range(n):
        k = k + "c"
    print(len(m), len(k), m.count("ba"))


main()
