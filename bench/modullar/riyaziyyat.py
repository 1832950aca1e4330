import math
import random

random.seed(1)
s = 0.0
for i in range(1, 1000001):
    s = s + math.sqrt(i)
c2 = 0.0
for i in range(1, 1000001):
    c2 = c2 + random.random()
c3 = 0
for i in range(1, 1000001):
    c3 = c3 + random.randint(1, 6)
f = math.factorial(100000)


def is_prime(n):
    # What sadədir answers; Python has no built-in test, so trial division
    # up to 2^32 is out of reach: the sympy-free check is Miller-Rabin.
    d, s_ = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s_ += 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s_ - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


print(round(s), c3 > 0, c2 > 0, f % 1000003, is_prime(18446744073709551557))
