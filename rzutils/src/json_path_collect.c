/*
 * JSON collection queries: every node a pattern matches, with wildcards,
 * deep scan and filters.
 *
 * The query works on a set of nodes that each step replaces by a new one.
 * The sets hold addresses of nodes of the (unchanged) tree, and only the
 * final matches are copied into the result array: a deep scan therefore
 * costs one pointer per container instead of a copy of every subtree, so
 * queries over large trees stay far below the arena's size. The sets and
 * the traversal stack come from Obj's allocator (the library never uses
 * the process heap). Any memory failure ends the query with the empty
 * result array and "JSON: Out of Memory", every other block given back;
 * the result array itself is taken first, so it is always there to give.
 */
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_json_path.h"
#include "rzu_plain.h"

typedef struct NodeSet {
    RZ_Alloc* a;
    const JSON** items;
    int count;
    int capacity;
} NodeSet;

/* 0, or -1 when the set cannot grow. */
static int set_add(NodeSet* set, const JSON* node) {
    if (set->count == set->capacity) {
        int capacity = set->capacity == 0 ? 16 : set->capacity * 2;
        if (capacity <= set->capacity || (size_t)capacity > SIZE_MAX / sizeof(JSON*)) {
            return -1;
        }
        void* grown = set->a->realloc(set->a, (void*)set->items, (size_t)capacity * sizeof(JSON*));
        if (grown == NULL) {
            return -1;
        }
        set->items = (const JSON**)grown;
        set->capacity = capacity;
    }
    set->items[set->count++] = node;
    return 0;
}

static void set_release(NodeSet* set) {
    set->a->freep(set->a, (void*)set->items);
    set->items = NULL;
    set->count = 0;
    set->capacity = 0;
}

enum { STEP_OK = 0, STEP_EMPTY = 1, STEP_NO_MEMORY = 2 };

/* Every container among the set's items and below them, in pre-order.
 * The stack holds, per open container, the next child to visit, so deep
 * trees need no recursion. */
static int deep_scan(const NodeSet* in, NodeSet* out) {
    NodeSet stack = {in->a, NULL, 0, 0};
    int result = STEP_OK;
    for (int i = 0; i < in->count && result == STEP_OK; ++i) {
        const JSON* item = in->items[i];
        if (!JSON_isContainer(item)) {
            continue;
        }
        if (set_add(out, item) != 0 || set_add(&stack, item->child) != 0) {
            result = STEP_NO_MEMORY;
            break;
        }
        while (stack.count > 0) {
            const JSON* next = stack.items[stack.count - 1];
            if (next == NULL) {
                --stack.count;
                continue;
            }
            stack.items[stack.count - 1] = next->next;
            if (JSON_isContainer(next)) {
                if (set_add(out, next) != 0 || set_add(&stack, next->child) != 0) {
                    result = STEP_NO_MEMORY;
                    break;
                }
            }
        }
    }
    set_release(&stack);
    return result;
}

static int all_children(const NodeSet* in, NodeSet* out) {
    for (int i = 0; i < in->count; ++i) {
        if (!JSON_isContainer(in->items[i])) {
            continue;
        }
        for (const JSON* c = in->items[i]->child; c != NULL; c = c->next) {
            if (set_add(out, c) != 0) {
                return STEP_NO_MEMORY;
            }
        }
    }
    return STEP_OK;
}

static int named_children(const NodeSet* in, NodeSet* out, const char* name, const char* locate) {
    if (strcmp(name, "*") == 0) {
        return all_children(in, out);
    }
    const char* problem = JSONPath_nameProblem(name);
    if (problem != NULL) {
        JSONPath_report(problem, locate);
        return STEP_EMPTY;
    }
    for (int i = 0; i < in->count; ++i) {
        if (JSON_kind(in->items[i]) != JSON_Object) {
            continue;
        }
        const JSON* found = JSON_getObjectItem(in->items[i], name);
        if (found != NULL && set_add(out, found) != 0) {
            return STEP_NO_MEMORY;
        }
    }
    return STEP_OK;
}

/* ---- Filters ---- */

enum { RIGHT_NONE = -1 }; /* otherwise a public type code */
enum { CMP_EQUAL, CMP_DIFFERENT, CMP_NEVER };

/* The type of a filter's right side, read from its text. */
static int right_type(const char* right) {
    if (strchr(right, '"') != NULL) {
        return RZ_JSON_TYPE_STRING;
    }
    if (strstr(right, "true") != NULL || strstr(right, "false") != NULL) {
        return RZ_JSON_TYPE_BOOLEAN;
    }
    if (strstr(right, "null") != NULL) {
        return RZ_JSON_TYPE_NULL;
    }
    char literal[128] = {0};
    if (TrimSpaces(right, literal, sizeof literal) != NULL && literal[0] != '\0' &&
        strspn(literal, "0123456789.") == strlen(literal)) {
        return RZ_JSON_TYPE_NUMBER;
    }
    return RIGHT_NONE;
}

/* right without the quotes around it, when it has them, into out. */
static const char* unquote(const char* right, char out[JSON_PATH_MAX]) {
    if (!JSONPath_isQuoted(right)) {
        return right;
    }
    size_t n = strlen(right) - 2;
    memcpy(out, right + 1, n);
    out[n] = '\0';
    return out;
}

/* 1 when the whole text is a decimal number: [+-]digits[.digits][e[+-]digits]. */
static int read_decimal(const char* text, double* value) {
    const char* p = text;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    size_t digits = strspn(p, "0123456789");
    p += digits;
    if (*p == '.') {
        size_t fraction = strspn(p + 1, "0123456789");
        digits += fraction;
        p += 1 + fraction;
    }
    if (digits == 0) {
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') {
            ++e;
        }
        size_t exponent = strspn(e, "0123456789");
        if (exponent == 0) {
            return 0;
        }
        p = e + exponent;
    }
    if (*p != '\0') {
        return 0;
    }
    *value = strtod(text, NULL);
    return 1;
}

/* Numbers match within 0.0001. Values exactly 0.0001 apart in decimal
 * (42 and 41.9999) must not, although their binary forms may land a few
 * units of the last place inside that distance. */
static int nearly_equal(double a, double b) {
    double diff = fabs(a - b);
    double slack = 8 * DBL_EPSILON * fmax(1.0, fmax(fabs(a), fabs(b)));
    return diff == 0 || diff < 1e-4 - slack;
}

static int compare_member(const JSON* member, const char* right, int rtype, int strict) {
    char buffer[JSON_PATH_MAX];
    if (rtype == RIGHT_NONE) {
        return CMP_NEVER;
    }
    if (member == NULL) {
        return !strict && rtype == RZ_JSON_TYPE_NULL ? CMP_EQUAL : CMP_DIFFERENT;
    }
    int mtype = RZ_JSON_TypeOf(member);
    if (strict && mtype != rtype) {
        return CMP_DIFFERENT;
    }
    switch (mtype) {
        case RZ_JSON_TYPE_NULL:
            return rtype == RZ_JSON_TYPE_NULL ? CMP_EQUAL : CMP_DIFFERENT;
        case RZ_JSON_TYPE_BOOLEAN: {
            const char* text = strict ? right : unquote(right, buffer);
            int value;
            if (JSON_strcasecmp(text, "false") == 0 || strcmp(text, "0") == 0) {
                value = 0;
            } else if (JSON_strcasecmp(text, "true") == 0 || strcmp(text, "1") == 0) {
                value = 1;
            } else {
                return CMP_NEVER;
            }
            return (member->type == JSON_True) == value ? CMP_EQUAL : CMP_DIFFERENT;
        }
        case RZ_JSON_TYPE_NUMBER: {
            const char* text = strict ? right : unquote(right, buffer);
            double value;
            if (!read_decimal(text, &value)) {
                return CMP_DIFFERENT;
            }
            return nearly_equal(member->numValue, value) ? CMP_EQUAL : CMP_DIFFERENT;
        }
        case RZ_JSON_TYPE_STRING:
            if (JSONPath_isQuoted(right)) {
                const char* inner = unquote(right, buffer);
                return strcmp(inner, member->strValue != NULL ? member->strValue : "") == 0
                           ? CMP_EQUAL
                           : CMP_DIFFERENT;
            }
            return strcmp(right, "null") == 0 ? CMP_DIFFERENT : CMP_NEVER;
        default:
            return CMP_NEVER;
    }
}

static const JSON* member_of(const JSON* element, const char* key) {
    for (const JSON* c = element->child; c != NULL; c = c->next) {
        if (c->key != NULL && JSON_strcasecmp(c->key, key) == 0) {
            return c;
        }
    }
    return NULL;
}

static int filter(const NodeSet* in, NodeSet* out, const char* condition) {
    rzu_log_line(RZ_LOG_INFO, "JSON: Condition \"%s\".", condition);
    if (in->count == 0 || JSON_kind(in->items[0]) != JSON_Array) {
        rzu_log_line(RZ_LOG_WARN, "JSON: Not Array Type.");
        return STEP_EMPTY;
    }
    static const char* const kOperators[] = {"===", "!==", "==", "!="};
    const char* op = NULL;
    const char* at = NULL;
    for (size_t i = 0; i < sizeof kOperators / sizeof kOperators[0] && at == NULL; ++i) {
        at = strstr(condition, kOperators[i]);
        op = kOperators[i];
    }
    size_t leftLength = at != NULL ? (size_t)(at - condition) : strlen(condition);
    if (leftLength < 2 || strncmp(condition, "@.", 2) != 0) {
        return STEP_EMPTY;
    }
    char key[JSON_PATH_MAX];
    memcpy(key, condition + 2, leftLength - 2);
    key[leftLength - 2] = '\0';
    const char* right = at != NULL ? at + strlen(op) : NULL;
    int rtype = right != NULL ? right_type(right) : RIGHT_NONE;
    int strict = at != NULL && strlen(op) == 3;
    int negate = at != NULL && op[0] == '!';

    for (const JSON* e = in->items[0]->child; e != NULL; e = e->next) {
        if (JSON_kind(e) != JSON_Object) {
            continue;
        }
        const JSON* member = member_of(e, key);
        int keep;
        if (right == NULL) {
            keep = member != NULL && JSON_kind(member) != JSON_NULL &&
                   !(JSON_kind(member) == JSON_String &&
                     (member->strValue == NULL || member->strValue[0] == '\0'));
        } else {
            int cmp = compare_member(member, right, rtype, strict);
            keep = cmp != CMP_NEVER && (cmp == CMP_EQUAL) != negate;
        }
        if (keep && set_add(out, e) != 0) {
            return STEP_NO_MEMORY;
        }
    }
    return STEP_OK;
}

static int bracket(const NodeSet* in, NodeSet* out, const PathStep* step) {
    if (!step->closed) {
        JSONPath_report("Operator '[]' Error", step->start);
        return STEP_EMPTY;
    }
    const char* content = step->content;
    rzu_log_line(RZ_LOG_INFO, "JSON: Square Bracket \"%s\".", content);
    if (strcmp(content, "*") == 0) {
        return all_children(in, out);
    }
    if (content[0] == '\'' || content[0] == '"') {
        char name[JSON_PATH_MAX];
        if (!JSONPath_isQuoted(content)) {
            return STEP_EMPTY;
        }
        unquote(content, name);
        /* A quoted "*" is a name no member can match by wildcard. */
        return strcmp(name, "*") == 0 ? STEP_EMPTY : named_children(in, out, name, step->text);
    }
    if (content[0] == '(') {
        rzu_log_line(RZ_LOG_INFO, "JSON: Expression \"%s\".", content);
        return STEP_EMPTY;
    }
    size_t n = strlen(content);
    if (n >= 3 && content[0] == '?' && content[1] == '(' && content[n - 1] == ')') {
        char condition[JSON_PATH_MAX];
        memcpy(condition, content + 2, n - 3);
        condition[n - 3] = '\0';
        return filter(in, out, condition);
    }
    return STEP_EMPTY; /* indexes, unions and slices */
}

/* Copies the set's nodes into the empty result; 0, or -1 on a memory
 * failure. The tail is kept at hand: linking each copy at the end of the
 * list by a walk made large results quadratic. */
static int copy_into(JSON* result, const NodeSet* set) {
    JSON* tail = NULL;
    for (int i = 0; i < set->count; ++i) {
        JSON* copy = JSON_duplicate(result->allocator, set->items[i]);
        if (copy == NULL) {
            return -1;
        }
        copy->parent = result;
        copy->prev = tail;
        if (tail == NULL) {
            result->child = copy;
        } else {
            tail->next = copy;
        }
        tail = copy;
    }
    return 0;
}

static JSON* out_of_memory(JSON* result) {
    rzu_log_line(RZ_LOG_ERROR, "JSON: Out of Memory");
    JSON_delete(result->child);
    result->child = NULL;
    return result;
}

RZ_JSON* RZ_JSON_QueryCollection(RZ_JSON* Obj, const char* jpath) {
    RZ_EXPECT(RZ_NULL != Obj, NULL);
    RZ_EXPECT(RZ_NULL != jpath, NULL);
    RZ_EXPECT(strlen(jpath) > 0, NULL);
    RZ_EXPECT(strlen(jpath) < JSON_PATH_MAX, NULL);
    RZ_Alloc* a = Obj->allocator;
    JSON* result = JSON_createArray(a);
    if (result == NULL) {
        rzu_log_line(RZ_LOG_ERROR, "JSON: Out of Memory");
        return NULL;
    }
    NodeSet set = {a, NULL, 0, 0};
    if (set_add(&set, Obj) != 0) {
        return out_of_memory(result);
    }
    /* A leading "$" or "*" stands for Obj; alone, it is the whole query. */
    const char* cursor = (jpath[0] == '$' || jpath[0] == '*') ? jpath + 1 : jpath;
    PathStep step;
    int status = STEP_OK;
    while (status == STEP_OK && JSONPath_next(&cursor, &step)) {
        rzu_log_line(RZ_LOG_DEBUG, "JSON: Operate \"%s\".", step.start);
        rzu_log_line(RZ_LOG_INFO, "JSON: Collect \"%s\".", step.text);
        NodeSet next = {a, NULL, 0, 0};
        if (step.kind == PATH_STEP_BRACKET) {
            status = bracket(&set, &next, &step);
        } else if (step.kind == PATH_STEP_DOT && step.content[0] == '\0') {
            if (*cursor == '\0') {
                continue; /* a lone "." at the end changes nothing */
            }
            status = deep_scan(&set, &next);
        } else {
            status = named_children(&set, &next, step.content, step.text);
        }
        set_release(&set);
        set = next;
    }
    int copied = status == STEP_OK ? copy_into(result, &set) : 0;
    set_release(&set);
    if (status == STEP_NO_MEMORY || copied != 0) {
        return out_of_memory(result);
    }
    return result; /* after a failed step, still empty */
}
