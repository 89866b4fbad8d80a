/*
 * The XML object: a document root of the cezxml parser that carries the
 * four object slots, and the RZ_XML_ functions over its elements.
 */
#include <stdio.h>

#include "cezxml_impl.h"
#include "rzu_check.h"
#include "rzu_json.h"

/* RZ_XML_Allocator reads the field right behind the four object slots;
 * a JSON node keeps its allocator in the same place. */
RZ_STATIC_ASSERT(offsetof(cezxml, allocator) == 4 * sizeof(void*),
                 "the element's allocator follows the object slots");
RZ_STATIC_ASSERT(offsetof(JSON, allocator) == offsetof(cezxml, allocator),
                 "JSON nodes and XML elements keep the allocator in one place");

static const char* XML_typeName(cezxml_t EzXML) {
    (void)EzXML;
    return "XML";
}

static void XML_dump(cezxml_t EzXML) {
    const char* text = EzXML != NULL ? cezxml_toxml(EzXML) : NULL;
    printf("%s\r\n", text != NULL ? text : "");
    fflush(stdout);
}

static int XML_threadsafe(cezxml_t EzXML) {
    (void)EzXML;
    return 0;
}

/* Named as the check line shows it. */
static void Object_free(cezxml_t EzXML) {
    RZ_EXPECT_VOID(RZ_NULL != EzXML);
    cezxml_free(EzXML);
}

static cezxml_t as_document(cezxml_t EzXML) {
    EzXML->typeName = XML_typeName;
    EzXML->dump = XML_dump;
    EzXML->threadsafe = XML_threadsafe;
    EzXML->free = Object_free;
    return EzXML;
}

cezxml_t RZ_XML_Create(RZ_Alloc* Alloctr, const char* name) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    cezxml_t EzXML = cezxml_new(Alloctr, name);
    RZ_EXPECT(RZ_NULL != EzXML, NULL);
    return as_document(EzXML);
}

cezxml_t RZ_XML_Parse(RZ_Alloc* Alloctr, char* text, size_t len) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    if (text == NULL) {
        return NULL;
    }
    if (len == 0) {
        len = strlen(text);
    }
    cezxml_t EzXML = cezxml_parse_str(Alloctr, text, len);
    RZ_EXPECT(RZ_NULL != EzXML, NULL);
    return as_document(EzXML);
}

int RZ_XML_Free(cezxml_t* XML_r) {
    RZ_EXPECT(RZ_NULL != XML_r, -1);
    RZ_EXPECT(RZ_NULL != XML_r[0], -1);
    cezxml_t EzXML = *XML_r;
    *XML_r = NULL;
    if (EzXML->free != NULL) {
        EzXML->free(EzXML);
    } else {
        cezxml_free(EzXML);
    }
    return 0;
}

cezxml_t RZ_XML_SetAttr(cezxml_t EzXML, const char* name, const char* value) {
    RZ_EXPECT(RZ_NULL != EzXML, NULL);
    RZ_EXPECT(RZ_NULL != name, NULL);
    RZ_EXPECT(strlen(name) > 0, NULL);
    /* A null value is stored as "": this call never removes. */
    return cezxml_set_attr(EzXML, name, value != NULL ? value : "");
}

const char* RZ_XML_GetAttr(cezxml_t EzXML, const char* name, const char* def) {
    RZ_EXPECT(RZ_NULL != EzXML, NULL);
    RZ_EXPECT(RZ_NULL != name, NULL);
    RZ_EXPECT(strlen(name) > 0, NULL);
    const char* value = cezxml_attr(EzXML, name);
    return value != NULL ? value : def;
}

cezxml_t RZ_XML_SetText(cezxml_t EzXML, const char* text) {
    if (EzXML == NULL) {
        return NULL;
    }
    return cezxml_set_txt(EzXML, text != NULL ? text : "");
}

const char* RZ_XML_GetText(cezxml_t EzXML) {
    return EzXML != NULL && EzXML->txt != NULL ? EzXML->txt : "";
}

/* 1 when target is top or one of its descendants. Walks down from top
 * through live child and document-order links only (the parent link of a
 * cut element may name a tree that is gone), in a loop. */
static int subtree_holds(cezxml_t top, cezxml_t target) {
    cezxml_t e = top;
    for (;;) {
        if (e == target) {
            return 1;
        }
        if (e->child != NULL) {
            e = e->child;
            continue;
        }
        while (e != top && e->ordered == NULL) {
            e = e->parent;
        }
        if (e == top) {
            return 0;
        }
        e = e->ordered;
    }
}

cezxml_t RZ_XML_PutElement(cezxml_t EzXML, cezxml_t EzElement, size_t offset) {
    RZ_EXPECT(RZ_NULL != EzXML, NULL);
    RZ_EXPECT(RZ_NULL != EzElement, NULL);
    if (EzXML->allocator != EzElement->allocator) {
        rzu_log_line(RZ_LOG_ERROR,
                     "XML: XML( Name = \"%s\" ) and Element( Name = \"%s\") Allocator Unmatch.",
                     cezxml_name_of(EzXML), cezxml_name_of(EzElement));
        return NULL;
    }
    /* An element put under itself or under one of its descendants would
     * make the tree a loop that no walk ends. */
    RZ_EXPECT(!subtree_holds(EzElement, EzXML), NULL);
    return cezxml_insert(EzElement, EzXML, offset);
}

cezxml_t RZ_XML_AddElement(cezxml_t EzXML, cezxml_t EzElement) {
    return RZ_XML_PutElement(EzXML, EzElement, (size_t)-1);
}

cezxml_t RZ_XML_PutElementByName(cezxml_t EzXML, const char* name, size_t offset) {
    RZ_EXPECT(RZ_NULL != EzXML, NULL);
    RZ_EXPECT(RZ_NULL != name, NULL);
    RZ_EXPECT(strlen(name) > 0, NULL);
    return cezxml_add_child(EzXML, name, offset);
}

cezxml_t RZ_XML_AddElementByName(cezxml_t EzXML, const char* name) {
    return RZ_XML_PutElementByName(EzXML, name, (size_t)-1);
}

int RZ_XML_HasElement(cezxml_t EzXML, const char* name) {
    RZ_EXPECT(RZ_NULL != EzXML, 0);
    RZ_EXPECT(RZ_NULL != name, 0);
    RZ_EXPECT(strlen(name) > 0, 0);
    int count = 0;
    for (cezxml_t e = cezxml_child(EzXML, name); e != NULL; e = e->next) {
        ++count;
    }
    return count;
}

cezxml_t RZ_XML_NextElement(cezxml_t EzXML) {
    return EzXML != NULL ? EzXML->next : NULL;
}

const char* RZ_XML_ToText(cezxml_t EzXML) {
    return cezxml_toxml(EzXML);
}

RZ_Alloc* RZ_XML_Allocator(void* EzXML) {
    return EzXML != NULL ? ((cezxml*)EzXML)->allocator : NULL;
}

cezxml_t RZ_XML_GetElement(cezxml_t EzXML, ...) {
    (void)EzXML;
    return NULL;
}

cezxml_t RZ_XML_GetElementByID(cezxml_t EzXML, ...) {
    (void)EzXML;
    return NULL;
}
