# fraktal: the Mandelbrot set as characters, an escape-time loop over
# floats per point; each row is printed, then the total of the iterations.


def main():
    width = 120
    height = 56
    limit = 6000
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
            while k < limit:
                zr2 = zr * zr
                zi2 = zi * zi
                if zr2 + zi2 > 4.0:
                    break
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                k = k + 1
            total = total + k
            if k == limit:
                line = line + "@"
            else:
                line = line + marks[k % 9]
        print(line)
    print(f"total = {total}")


main()
