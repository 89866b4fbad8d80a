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

/* XML, AES, CRC-32, H.264 start codes, text encodings, HTTP. */
#include "rz/aes.h"
#include "rz/crc.h"
#include "rz/h264.h"
#include "rz/http.h"
#include "rz/textenc.h"
#include "rz/xml.h"

/* JSON documents, byte-buffer writer, INI documents. */
#include "rz/bufio.h"
#include "rz/json.h"
#include "rz/plainini.h"

#endif
