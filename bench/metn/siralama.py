# siralama: a million short texts sorted by the alphabet, then a million
# pairs sorted by a key function that gives their texts.


def main():
    words = ["alma", "armud", "gilas", "heyva", "limon", "nar", "banan", "erik", "tut", "yemis"]
    n = 1000000
    xs = []
    pairs = []
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        s = words[x % 10] + "-" + f"{x % 1000003}"
        xs.append(s)
        pairs.append([s, i])
    ys = sorted(xs)
    zs = sorted(pairs, key=lambda c: c[0])
    check = 0
    for i in range(n // 997 + 1):
        check = (check * 31 + zs[i * 997][1]) % 1000000007
    print(ys[0], ys[n - 1], ys[500000])
    print(zs[0][0], zs[n - 1][0], zs[500000][1], check)


main()
