// Everything of the value model in one include: `Value`, `Flow` and the
// records behind every tag, with hashing, key equality and the interner.
#pragma once

#include "deyer/acar_beraberliyi.h"
#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/hash.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/xeta_novleri.h"
#include "deyer/yerli.h"
#include "ortaq/interner.h"
