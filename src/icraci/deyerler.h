// Everything of the value model in one include: `Value`, `Flow` and the
// records behind every tag, with hashing, key equality and the interner.
#pragma once

#include "icraci/acar_beraberliyi.h"
#include "icraci/axin.h"
#include "icraci/deyer.h"
#include "icraci/gorev_qeydleri.h"
#include "icraci/hash.h"
#include "icraci/lugat.h"
#include "icraci/qeydler.h"
#include "icraci/sinif_qeydleri.h"
#include "icraci/xeta_novleri.h"
#include "icraci/yerli.h"
#include "ortaq/interner.h"
