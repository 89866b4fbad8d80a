/* All public headers of RzEmbedded (the runtime library of the RZ family;
 * it builds on RzUtils, whose headers come along). */
#ifndef RZ_RZEMBEDDED_H
#define RZ_RZEMBEDDED_H

#include "rz/httpserver.h"
#include "rz/httpws.h"
#include "rz/locks.h"
#include "rz/memalloc.h"
#include "rz/slideq.h"
#include "rz/socket.h"
#include "rz/spook.h"
#include "rz/thread.h"

#endif
