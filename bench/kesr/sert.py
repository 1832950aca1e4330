# sert: escape-time loops whose condition joins comparisons, with
# declarations in the loop body: the Mandelbrot set (`and`: the limit and
# the escape test in the loop head) and a Julia set (`or`: every point
# takes at least two turns), each printed as a character per point, then
# the totals of the turns.


def main():
    width = 120
    height = 48
    limit = 3000
    marks = " .:-=+*#%@"
    total = 0
    for row in range(height):
        ci = 1.2 - row * 2.4 / (height - 1)
        line = ""
        for col in range(width):
            cr = -2.1 + col * 3.0 / (width - 1)
            zr = 0.0
            zi = 0.0
            k = 0
            while k < limit and zr * zr + zi * zi <= 4.0:
                zr2 = zr * zr
                zi2 = zi * zi
                next_zr = zr2 - zi2 + cr
                zi = 2.0 * zr * zi + ci
                zr = next_zr
                k = k + 1
            total = total + k
            line = line + marks[k % 10]
        print(line)
    print(f"mandelbrot = {total}")
    jr = -0.123
    ji = 0.745
    total = 0
    for row in range(height):
        line = ""
        for col in range(width):
            zr = -1.6 + col * 3.2 / (width - 1)
            zi = 1.0 - row * 2.0 / (height - 1)
            k = 0
            while k < 2 or (k < limit and zr * zr + zi * zi <= 4.0):
                zr2 = zr * zr
                zi2 = zi * zi
                next_zr = zr2 - zi2 + jr
                zi = 2.0 * zr * zi + ji
                zr = next_zr
                k = k + 1
            total = total + k
            line = line + marks[k % 10]
        print(line)
    print(f"julia = {total}")


main()
