/*
 * Single-node JSON paths: query, apply (build what is missing) and drop.
 *
 * One walk serves all three: each step moves from the current node to
 * one child; the first step that fails ends the walk with null and a
 * report (rzu_json_path.h). When building, a step changes the tree only
 * once it cannot fail any more, so a failed step leaves the tree as the
 * steps before it built it:
 *  - a node of the wrong kind is emptied and given the kind the step
 *    needs (its old children would otherwise turn into members without
 *    names, or members whose names print nowhere);
 *  - the items an index needs (zeros, then an object in the index's
 *    place) are all made before any is linked, and a hostile index that
 *    asks for more items than the allocator has room for fails at once.
 */
#include <stdlib.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_json_path.h"

typedef struct Walk {
    int create;        /* build what is missing */
    RZ_Alloc* Alloctr; /* where built nodes come from: Obj's allocator */
    const char* reason;
    const char* locate; /* what the report shows; the step's text unless set */
} Walk;

static void become(JSON* node, int kind) {
    JSON_clearValue(node);
    node->type = (node->type & ~JSON_TypeMask) | kind;
}

static JSON* name_step(Walk* w, JSON* current, const char* name) {
    const char* problem = JSONPath_nameProblem(name);
    if (problem != NULL) {
        w->reason = problem;
        return NULL;
    }
    if (JSON_kind(current) != JSON_Object) {
        if (!w->create) {
            w->reason = "Path Error";
            return NULL;
        }
    } else {
        JSON* found = JSON_getObjectItem(current, name);
        if (found != NULL || !w->create) {
            w->reason = "Path Error";
            return found;
        }
    }
    JSON* added = JSON_createObject(w->Alloctr);
    char* key = added != NULL ? w->Alloctr->strdup(w->Alloctr, name) : NULL;
    if (key == NULL) {
        JSON_delete(added);
        w->reason = "Out of Memory";
        return NULL;
    }
    added->key = key;
    if (JSON_kind(current) != JSON_Object) {
        become(current, JSON_Object);
    }
    JSON_linkLast(current, added);
    return added;
}

static int count_children(const JSON* node) {
    int n = 0;
    for (const JSON* c = node->child; c != NULL; c = c->next) {
        ++n;
    }
    return n;
}

/* The most items one index step makes on an allocator that reports no
 * bound (a max of 0, as the process heap's): far more than any document
 * needs, far less than a hostile index would take from the heap. */
#define UNBOUNDED_ITEMS_MAX (1L << 20)

/* Makes missing items: zeros, then an empty object last; null when memory
 * runs out (nothing kept). */
static JSON* make_items(RZ_Alloc* a, long missing) {
    /* Each item takes at least a node and a block header; missing is at
     * most 2^31, so the product cannot overflow. */
    long long need = missing * (long long)(((sizeof(JSON) + 15) & ~(size_t)15) + 16);
    int max = a->max(a);
    if (max > 0 ? need > (long long)max - a->usage(a) : missing > UNBOUNDED_ITEMS_MAX) {
        JSON_outOfMemory();
        return NULL;
    }
    JSON* head = NULL;
    JSON* tail = NULL;
    for (long i = 0; i < missing; ++i) {
        JSON* item = i + 1 < missing ? JSON_createNumber(a, 0) : JSON_createObject(a);
        if (item == NULL) {
            JSON_delete(head);
            return NULL;
        }
        if (tail == NULL) {
            head = item;
        } else {
            tail->next = item;
            item->prev = tail;
        }
        tail = item;
    }
    return head;
}

static JSON* index_step(Walk* w, JSON* current, const char* digits) {
    int index = digits[0] == '\0' ? 0 : JSONPath_strtol32(digits, NULL);
    int isArray = JSON_kind(current) == JSON_Array;
    if (!isArray && !w->create) {
        w->reason = "Path Error";
        return NULL;
    }
    int count = isArray ? count_children(current) : 0;
    if (index < count) {
        JSON* c = current->child;
        while (index-- > 0) {
            c = c->next;
        }
        return c;
    }
    if (!w->create) {
        w->reason = "Out of Range";
        return NULL;
    }
    JSON* items = make_items(w->Alloctr, (long)index + 1 - count);
    if (items == NULL) {
        w->reason = "Out of Memory";
        return NULL;
    }
    if (!isArray) {
        become(current, JSON_Array);
    }
    JSON* last = NULL;
    while (items != NULL) {
        JSON* next = items->next;
        items->next = NULL;
        items->prev = NULL;
        JSON_linkLast(current, items);
        last = items;
        items = next;
    }
    return last;
}

/* "(@.length-N)": the N-th item from the end. */
static JSON* expression_step(Walk* w, JSON* current, const char* content) {
    size_t n = strlen(content);
    if (n < 2 || content[n - 1] != ')') {
        w->reason = "Expression Error";
        return NULL;
    }
    if (content[1] != '@') {
        w->reason = "Expression '()' NOT Support.";
        return NULL;
    }
    static const char kLength[] = "(@.length-";
    char* end = NULL;
    int back = 0;
    if (strncmp(content, kLength, sizeof kLength - 1) == 0 && content[sizeof kLength - 1] != '\0' &&
        content[sizeof kLength - 1] != ')') {
        back = JSONPath_strtol32(content + sizeof kLength - 1, &end);
    }
    if (end == NULL || end != content + n - 1) {
        w->reason = "Expression '@' NOT Support";
        return NULL;
    }
    if (JSON_kind(current) != JSON_Array) {
        w->reason = "Path Error";
        return NULL;
    }
    int count = count_children(current);
    if (back < 1 || back > count) {
        w->reason = "Out of Range";
        return NULL;
    }
    JSON* c = current->child;
    for (int i = count - back; i > 0; --i) {
        c = c->next;
    }
    return c;
}

static JSON* bracket_step(Walk* w, JSON* current, const PathStep* step) {
    const char* content = step->content;
    if (content[0] == '(') {
        return expression_step(w, current, content);
    }
    if (content[0] == '?') {
        size_t n = strlen(content);
        if (n >= 3 && content[1] == '(' && content[n - 1] == ')') {
            rzu_log_line(RZ_LOG_INFO, "JSON: Condition NOT Support");
            w->reason = NULL; /* a single node has no filter; nothing to locate */
        } else {
            w->reason = "Expression Error";
        }
        return NULL;
    }
    if (JSONPath_isQuoted(content)) {
        char name[JSON_PATH_MAX];
        size_t n = strlen(content) - 2;
        memcpy(name, content + 1, n);
        name[n] = '\0';
        return name_step(w, current, name);
    }
    if (strcmp(content, "*") == 0) {
        w->reason = "Pattern NOT Recognized";
        return NULL;
    }
    if (strchr(content, ':') != NULL) {
        w->reason = "Operate ':' NOT Support";
        return NULL;
    }
    if (strchr(content, ',') != NULL) {
        w->reason = "Operate ',' NOT Support";
        return NULL;
    }
    if (strspn(content, "0123456789") != strlen(content)) {
        w->reason = "Array ID Error";
        return NULL;
    }
    return index_step(w, current, content);
}

/* The node at the path; *parentOut receives its container (null for Obj). */
static JSON* walk(Walk* w, JSON* Obj, const char* jpath, JSON** parentOut) {
    *parentOut = NULL;
    if (strcmp(jpath, "$") == 0) {
        return Obj;
    }
    const char* cursor = jpath[0] == '$' ? jpath + 1 : jpath;
    JSON* current = Obj;
    PathStep step;
    while (JSONPath_next(&cursor, &step)) {
        w->reason = NULL;
        w->locate = step.text;
        JSON* next;
        if (step.kind == PATH_STEP_BRACKET) {
            next = bracket_step(w, current, &step);
        } else if (step.kind == PATH_STEP_DOT && step.content[0] == '\0' && *cursor != '\0') {
            /* "..": a deep scan finds many nodes, never one. */
            w->reason = "Pattern '.' NOT Support";
            w->locate = step.start;
            next = NULL;
        } else {
            next = name_step(w, current, step.content);
        }
        if (next == NULL) {
            if (w->reason != NULL) {
                JSONPath_report(w->reason, w->locate);
            }
            return NULL;
        }
        *parentOut = current;
        current = next;
    }
    return current;
}

RZ_JSON* RZ_JSON_QueryPath(RZ_JSON* Obj, const char* jpath) {
    RZ_EXPECT(RZ_NULL != Obj, NULL);
    RZ_EXPECT(RZ_NULL != jpath, NULL);
    RZ_EXPECT(strlen(jpath) > 0, NULL);
    RZ_EXPECT(strlen(jpath) < JSON_PATH_MAX, NULL);
    Walk w = {.create = 0, .Alloctr = Obj->allocator};
    JSON* parent;
    return walk(&w, Obj, jpath, &parent);
}

RZ_JSON* RZ_JSON_ApplyPath(RZ_JSON* Obj, const char* jpath, RZ_JSON* Item) {
    RZ_EXPECT(RZ_NULL != Obj, NULL);
    RZ_EXPECT(RZ_NULL != jpath, NULL);
    RZ_EXPECT(strlen(jpath) > 0, NULL);
    RZ_EXPECT(strlen(jpath) < JSON_PATH_MAX, NULL);
    RZ_EXPECT(RZ_NULL != Item, NULL);
    /* An item the target could not take is refused before anything is
     * built; every node of the path lies within Obj, so checking Obj
     * covers them all. */
    if (!JSON_acceptableItem(Obj, Item)) {
        return NULL;
    }
    /* Building may release the text the path is read from (a path kept in
     * a string of this tree that a step turns into a container): walk a
     * copy. */
    char path[JSON_PATH_MAX];
    memcpy(path, jpath, strlen(jpath) + 1);
    Walk w = {.create = 1, .Alloctr = Obj->allocator};
    JSON* parent;
    JSON* target = walk(&w, Obj, path, &parent);
    if (target == NULL) {
        return NULL;
    }
    return RZ_JSON_SetItem(target, Item);
}

int RZ_JSON_DropPath(RZ_JSON* Obj, const char* jpath) {
    RZ_EXPECT(RZ_NULL != Obj, -1);
    RZ_EXPECT(RZ_NULL != jpath, -1);
    RZ_EXPECT(strlen(jpath) > 0, -1);
    RZ_EXPECT(strlen(jpath) < JSON_PATH_MAX, -1);
    Walk w = {.create = 0, .Alloctr = Obj->allocator};
    JSON* parent;
    JSON* target = walk(&w, Obj, jpath, &parent);
    if (target == NULL) {
        rzu_log_line(RZ_LOG_ERROR, "JSON: Path( Path = \"%s\" ) NOT Found.", jpath);
        return -1;
    }
    if (target == Obj) {
        rzu_log_line(RZ_LOG_ERROR, "JSON: Drop Root Path Forbidden.");
        return -1;
    }
    if (!JSON_isContainer(parent)) {
        return -1;
    }
    JSON_unlink(parent, target);
    JSON_delete(target);
    return 0;
}
