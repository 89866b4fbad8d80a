/*
 * CRC-32 object. Table and register are uint32_t: with an LP64 "unsigned
 * long" the complement would carry 32 stray high bits.
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "rz/crc.h"
#include "rzu_check.h"

/* Computes CRC-32 incrementally: create sets the register to all ones, update feeds bytes through
   a shared lookup table, and result returns the complement. The public part callers hold is
   embedded in a private block with the register and the allocator. RZ_CRC_Compute runs the whole
   sequence on a stack buffer. */
static uint32_t crc_table[256];
/* The table is shared by all objects, so its first use is guarded even though the objects are not. */
static pthread_once_t table_once = PTHREAD_ONCE_INIT;

static void build_table(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            /* Works lowest bit first. Entry 128 shifts down to 1 in seven rounds, and the eighth
               turns it into 0xEDB88320. */
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        crc_table[i] = c;
    }
}

typedef struct CRCPrivate {
    uint32_t width;
    uint32_t reg;
} CRCPrivate;

typedef struct CRCBlock {
    RZ_Alloc* allocator;
    CRCPrivate Privated;
    RZ_CRC Public;
} CRCBlock;

/* Valid only for objects from RZ_CRC_Create, as it steps back to the enclosing block. */
static CRCBlock* crc_block(RZ_CRC* Public) {
    return RZU_CONTAINER_OF(Public, CRCBlock, Public);
}

static const char* CRC_typeName(RZ_CRC* Public) {
    (void)Public;
    return "CRC";
}

static void CRC_dump(RZ_CRC* Public) {
    (void)Public;
}

static int CRC_threadsafe(RZ_CRC* Public) {
    (void)Public;
    /* The register is updated without a lock. */
    return 0;
}

static void CRC_free(RZ_CRC* Public) {
    RZ_CRC* copy = Public;
    RZ_CRC_Free(&copy);
}

static int CRC_update(RZ_CRC* Public, const void* data, int len) {
    CRCPrivate* p = &crc_block(Public)->Privated;
    if (p->width != 32) {
        return -1;
    }
    /* Empty input is a success and leaves the register alone. */
    if (len <= 0 || data == NULL) {
        return 0;
    }
    pthread_once(&table_once, build_table);
    const unsigned char* b = (const unsigned char*)data;
    uint32_t reg = p->reg;
    for (int i = 0; i < len; ++i) {
        reg = (reg >> 8) ^ crc_table[(reg ^ b[i]) & 0xFF];
    }
    p->reg = reg;
    return 0;
}

static void* CRC_result(RZ_CRC* Public, int hex, void* buf, int size) {
    CRCPrivate* p = &crc_block(Public)->Privated;
    if (p->width != 32 || buf == NULL) {
        return NULL;
    }
    /* The complement goes into a copy, so update may continue after a result was read. */
    uint32_t value = p->reg ^ 0xFFFFFFFFu;
    if (hex) {
        if (size > 0) {
            snprintf((char*)buf, (size_t)size, "%04x", value);
        }
    } else {
        /* The raw form is four bytes in host byte order. */
        memcpy(buf, &value, sizeof value);
    }
    return buf;
}

RZ_CRC* RZ_CRC_Create(RZ_Alloc* Alloctr, int width) {
    if (width != 32) {
        rzu_log_line(RZ_LOG_ERROR, "CRC: Support CRC32 Only.");
        return NULL;
    }
    if (Alloctr == NULL) {
        return NULL;
    }
    CRCBlock* block = (CRCBlock*)Alloctr->alloc(Alloctr, sizeof(CRCBlock));
    if (block == NULL) {
        return NULL;
    }
    block->allocator = Alloctr;
    block->Privated.width = 32;
    block->Privated.reg = 0xFFFFFFFFu;
    RZ_CRC* Public = &block->Public;
    Public->typeName = CRC_typeName;
    Public->dump = CRC_dump;
    Public->threadsafe = CRC_threadsafe;
    Public->free = CRC_free;
    Public->update = CRC_update;
    Public->result = CRC_result;
    return Public;
}

void RZ_CRC_Free(RZ_CRC** CRC_r) {
    RZ_EXPECT_VOID(RZ_NULL != CRC_r && RZ_NULL != CRC_r[0]);
    CRCBlock* block = crc_block(*CRC_r);
    *CRC_r = NULL;
    block->allocator->freep(block->allocator, block);
}

/* A failure returns 0, which is also the CRC of empty data. */
uint32_t RZ_CRC_Compute(int width, const void* data, int len) {
    _Alignas(16) unsigned char memory[1024];
    RZ_Alloc* a = RZ_Alloc_Create(memory, (int)sizeof memory);
    if (a == NULL) {
        return 0;
    }
    uint32_t value = 0;
    RZ_CRC* crc = RZ_CRC_Create(a, width);
    if (crc != NULL) {
        crc->update(crc, data, len);
        crc->result(crc, 0, &value, (int)sizeof value);
        RZ_CRC_Free(&crc);
    }
    RZ_Alloc_Free(&a, NULL);
    return value;
}
