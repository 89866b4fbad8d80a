/* All public headers of RzUtils. */
#ifndef RZ_RZUTILS_H
#define RZ_RZUTILS_H

#include "rz/alloc.h"
#include "rz/base64.h"
#include "rz/common.h"
#include "rz/digest.h"
#include "rz/log.h"
#include "rz/plain.h"
#include "rz/stack.h"
#include "rz/strlist.h"

/* JSON documents, byte-buffer writer, INI documents. */
#include "rz/bufio.h"
#include "rz/json.h"
#include "rz/plainini.h"

#endif
