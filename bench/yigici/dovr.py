class D:
    def __init__(self, v):
        self.v = v
        self.q = None
canli = []
for i in range(1000000):
    canli.append(D(i))
    a = D(i)
    a.q = a
print(len(canli))
