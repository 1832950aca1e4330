import random
random.seed(1)
s = 0
for i in range(1, 1000001):
    s = s + random.randint(1, 6)
print(s)
