#pragma once

// The exchange's database side: the wire form, the push and mark queries,
// and the pull applier.
#include "core/database/sync_bookkeeping.h"
#include "core/sync/pull_applier.h"
#include "core/sync/push_queries.h"
#include "core/sync/sync_wire.h"
