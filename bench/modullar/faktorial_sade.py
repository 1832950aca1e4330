import math
# Python has no primality test of its own; Miller-Rabin with the witnesses
# that decide every 64-bit number, as sadədir does.
def is_prime(n):
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True
print(math.factorial(100000) % 1000003, is_prime(2 ** 64 - 59))
