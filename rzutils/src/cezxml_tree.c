/*
 * XML tree functions: lookups by name, index, path and target; inserting,
 * cutting and freeing elements; setting texts and attributes.
 *
 * The three child chains (document order, name chain, same-name chains)
 * are kept consistent by insert and cut alone. Appending during a parse is
 * constant time apart from the walk over distinct names: the parent keeps
 * its last child (tailChild) and the first element of each name the end
 * of its same-name chain (tailSameName). Freeing walks in a loop, so any
 * depth and any number of siblings is released in constant stack.
 */
#include <stdarg.h>

#include "cezxml_impl.h"

/* The root record of xml's tree, or null when its top is no root. */
static cezxml_root_t root_of(cezxml_t xml) {
    while (xml->parent != NULL) {
        xml = xml->parent;
    }
    /* The cast is allowed only behind this test, since a plain element has no root record around
       it. */
    return xml->ent != NULL ? (cezxml_root_t)xml : NULL;
}

/* Walks the name chain, which links only the first element of each distinct name, so the result is
   the first child called name and its namesakes follow through next. This relies on the first
   child heading the name chain as well as the document order, which insert and cut both preserve. */
cezxml_t cezxml_child(cezxml_t xml, const char* name) {
    if (xml == NULL || name == NULL) {
        return NULL;
    }
    xml = xml->child;
    while (xml != NULL && strcmp(name, cezxml_name_of(xml)) != 0) {
        xml = xml->sibling;
    }
    return xml;
}

/* Index 0 is xml itself; a negative index or one past the end gives null. Counting starts at xml,
   so pass the first of its name, as cezxml_child returns it. */
cezxml_t cezxml_idx(cezxml_t xml, int idx) {
    if (idx < 0) {
        return NULL;
    }
    for (; xml != NULL && idx > 0; --idx) {
        xml = xml->next;
    }
    return xml;
}

/* The element's own attributes are searched first, then the defaults the root keeps per element
   name, so an own value hides a default. The text returned still belongs to the tree. */
const char* cezxml_attr(cezxml_t xml, const char* attr) {
    if (xml == NULL || xml->attr == NULL || attr == NULL) {
        return NULL;
    }
    size_t i = 0;
    while (xml->attr[i] != NULL && strcmp(attr, xml->attr[i]) != 0) {
        i += 2;
    }
    if (xml->attr[i] != NULL) {
        return xml->attr[i + 1];
    }
    cezxml_root_t root = root_of(xml);
    if (root == NULL || xml->name == NULL) {
        return NULL;
    }
    for (i = 0; root->attr[i] != NULL && strcmp(xml->name, root->attr[i][0]) != 0; ++i) {
    }
    char** defaults = root->attr[i];
    if (defaults == NULL) {
        return NULL;
    }
    /* A default list has the element name at 0, then groups of three: name, value and one entry
       not read here. With two defaults j runs 1, 4, 7, and entry 7 is the closing null. */
    size_t j = 1;
    while (defaults[j] != NULL && strcmp(attr, defaults[j]) != 0) {
        j += 3;
    }
    return defaults[j] != NULL ? defaults[j + 1] : NULL;
}

/* Reads pairs of name and index and goes one level down for each. The list ends at a null or empty
   name, or right after a negative index: ("a", 0, "b", -1) gives the first b under the first a. A
   missing element turns xml null but reading goes on, so the arguments must be terminated in any
   case. */
cezxml_t cezxml_vget(cezxml_t xml, va_list ap) {
    for (;;) {
        const char* name = va_arg(ap, const char*);
        if (name == NULL || *name == '\0') {
            return xml;
        }
        int idx = va_arg(ap, int);
        xml = cezxml_child(xml, name);
        if (idx < 0) {
            return xml;
        }
        xml = cezxml_idx(xml, idx);
    }
}

cezxml_t cezxml_get(cezxml_t xml, ...) {
    va_list ap;
    va_start(ap, xml);
    cezxml_t found = cezxml_vget(xml, ap);
    va_end(ap);
    return found;
}

/* Returns the null-terminated instructions stored behind the target name in entry 0. No match, or
   a tree without a root record, gives the shared empty list, so the result can be looped over
   untested but must not be freed. */
const char** cezxml_pi(cezxml_t xml, const char* target) {
    if (xml == NULL || target == NULL) {
        return (const char**)cezxml_nil_;
    }
    cezxml_root_t root = root_of(xml);
    if (root == NULL) {
        return (const char**)cezxml_nil_;
    }
    size_t i = 0;
    while (root->pi[i] != NULL && strcmp(target, root->pi[i][0]) != 0) {
        ++i;
    }
    return (const char**)(root->pi[i] != NULL ? root->pi[i] + 1 : cezxml_nil_);
}

/* Takes a detached element: its links are simply overwritten, so one still sitting in a tree has
   to be cut first. Afterwards xml is freed together with dest. */
cezxml_t cezxml_insert(cezxml_t xml, cezxml_t dest, size_t off) {
    if (xml == NULL || dest == NULL) {
        return xml;
    }
    xml->next = xml->sibling = xml->ordered = NULL;
    xml->off = (uint32_t)off;
    xml->parent = dest;
    xml->tailSameName = xml;
    cezxml_t head = dest->child;
    if (head == NULL) {
        dest->child = xml;
        dest->tailChild = xml;
        return xml;
    }

    /* Document order: behind every child whose offset is not larger. */
    if (head->off > xml->off) {
        xml->ordered = head;
        dest->child = xml;
    } else {
        /* The last child is the usual predecessor during a parse, as offsets grow. Only when it
           lies behind the new offset is the list walked from the front; equal offsets keep their
           order of insertion. */
        cezxml_t cur = dest->tailChild;
        if (cur == NULL || cur->off > xml->off) {
            for (cur = head; cur->ordered != NULL && cur->ordered->off <= xml->off;
                 cur = cur->ordered) {
            }
        }
        xml->ordered = cur->ordered;
        cur->ordered = xml;
        if (xml->ordered == NULL) {
            dest->tailChild = xml;
        }
    }

    /* Names. */
    const char* name = cezxml_name_of(xml);
    cezxml_t prev = NULL;
    cezxml_t first = head;
    while (first != NULL && strcmp(cezxml_name_of(first), name) != 0) {
        prev = first;
        first = first->sibling;
    }
    /* An earlier namesake exists, so xml joins its next chain and stays out of the name chain, its
       sibling remaining null. */
    if (first != NULL && first->off <= xml->off) {
        cezxml_t cur = first->tailSameName;
        if (cur == NULL || cur->off > xml->off) {
            for (cur = first; cur->next != NULL && cur->next->off <= xml->off; cur = cur->next) {
            }
        }
        xml->next = cur->next;
        cur->next = xml;
        if (xml->next == NULL) {
            first->tailSameName = xml;
        }
        return xml;
    }
    /* xml is now the first of its name; an earlier first becomes its
     * successor and leaves the name chain. */
    cezxml_t chain = head;
    /* Example: the children are a at 10, b at 20, a at 30, and a new b comes at 15. The b at 20
       leaves the name chain and becomes next of the new b, which is then linked behind the a at
       10. */
    if (first != NULL) {
        if (prev != NULL) {
            prev->sibling = first->sibling;
        } else {
            chain = first->sibling;
        }
        xml->next = first;
        /* Only the first of a name has to hold a current tailSameName, so the role is handed over
           here; the old first's value is no longer relied upon. */
        xml->tailSameName = first->tailSameName != NULL ? first->tailSameName : first;
        first->sibling = NULL;
    }
    if (dest->child == xml) {
        xml->sibling = chain;
    } else {
        /* chain is not null here: it could only be null after head itself was displaced, and then
           xml is already dest->child and took the branch above. */
        cezxml_t last = chain;
        while (last->sibling != NULL && last->sibling->off <= xml->off) {
            last = last->sibling;
        }
        xml->sibling = last->sibling;
        last->sibling = xml;
    }
    return xml;
}

cezxml_t cezxml_add_child(cezxml_t xml, const char* name, size_t off) {
    if (xml == NULL || name == NULL) {
        return NULL;
    }
    RZ_Alloc* a = xml->allocator;
    /* The fields not assigned below, such as child, ent and serialized, have to come back as zero
       from the allocator, because cezxml_free tests them. */
    cezxml_t child = (cezxml_t)cezxml_take_(a, sizeof *child);
    char* copy = cezxml_strdup_(a, name);
    /* Both results are checked at once, since releasing a null pointer is harmless. */
    if (child == NULL || copy == NULL) {
        cezxml_release_(a, copy);
        cezxml_release_(a, child);
        return NULL;
    }
    child->allocator = a;
    child->name = copy;
    /* Only the name is marked as owned. The empty text is a literal and the attribute list is the
       shared one, so neither may be released. */
    child->flags = CEZXML_NAMEM;
    child->attr = cezxml_nil_;
    child->txt = (char*)"";
    return cezxml_insert(child, xml, off);
}

cezxml_t cezxml_set_txt(cezxml_t xml, const char* txt) {
    if (xml == NULL) {
        return NULL;
    }
    /* The copy is made before the old text goes, so txt may point into the current text, and a
       failed allocation leaves the element as it was. */
    char* copy = cezxml_strdup_(xml->allocator, txt != NULL ? txt : "");
    if (copy == NULL) {
        return NULL;
    }
    if (xml->flags & CEZXML_TXTM) {
        cezxml_release_(xml->allocator, xml->txt);
    }
    xml->txt = copy;
    /* A new text can land at the address of one that was measured and freed earlier; without the
       reset cezxml_text_length_ would return that old length. */
    xml->txtLenOf = NULL;
    xml->flags |= CEZXML_TXTM;
    return xml;
}

/* Only sets bits; none can be cleared through this call. */
cezxml_t cezxml_set_flag(cezxml_t xml, short flag) {
    if (xml != NULL) {
        xml->flags |= (uint16_t)flag;
    }
    return xml;
}

/* Adds name and value (both owned copies) at the end of the list. */
static int append_attr(cezxml_t xml, size_t l, char* name, char* value) {
    RZ_Alloc* a = xml->allocator;
    char** list;
    char* marks;
    if (xml->attr == cezxml_nil_) {
        /* A first attribute needs four entries (name, value, null, marks) and two mark bytes, the
           second being the terminator. */
        list = (char**)cezxml_take_(a, 4 * sizeof(char*));
        marks = (char*)cezxml_take_(a, 2);
        if (list == NULL || marks == NULL) {
            cezxml_release_(a, list);
            cezxml_release_(a, marks);
            return -1;
        }
    } else {
        /* l is the index of the closing null, twice the attribute count. With two attributes l is
           4: the list grows to 8 entries and the marks to 4 bytes, three marks and a zero. When
           this fails, name and value remain the caller's to release. */
        list = (char**)cezxml_realloc_(a, xml->attr, (l + 4) * sizeof(char*));
        if (list == NULL) {
            return -1;
        }
        xml->attr = list; /* still whole: the entry at l is null, l + 1 the marks */
        marks = (char*)cezxml_realloc_(a, list[l + 1], l / 2 + 2);
        if (marks == NULL) {
            return -1;
        }
    }
    list[l] = name;
    list[l + 1] = value;
    list[l + 2] = NULL;
    list[l + 3] = marks;
    marks[l / 2] = (char)(CEZXML_NAMEM | CEZXML_TXTM);
    marks[l / 2 + 1] = '\0';
    xml->attr = list;
    return 0;
}

/* Adds, replaces or, with a null value, removes an attribute; removing one that is absent succeeds
   without a change. Name and value are copied. On failure null is returned and the attributes read
   as before. */
cezxml_t cezxml_set_attr(cezxml_t xml, const char* name, const char* value) {
    if (xml == NULL || name == NULL) {
        return NULL;
    }
    RZ_Alloc* a = xml->allocator;
    if (xml->attr == NULL) {
        xml->attr = cezxml_nil_;
    }
    size_t l = 0;
    while (xml->attr[l] != NULL && strcmp(xml->attr[l], name) != 0) {
        l += 2;
    }
    if (xml->attr[l] == NULL && value == NULL) {
        return xml;
    }
    xml->flags |= CEZXML_DUP;
    char* valueCopy = NULL;
    /* Copied before the old value is released, so value may be the very text cezxml_attr returned. */
    if (value != NULL && (valueCopy = cezxml_strdup_(a, value)) == NULL) {
        xml->flags &= (uint16_t)~CEZXML_DUP;
        return NULL;
    }
    if (xml->attr[l] == NULL) {
        char* nameCopy = cezxml_strdup_(a, name);
        if (nameCopy == NULL || append_attr(xml, l, nameCopy, valueCopy) != 0) {
            cezxml_release_(a, nameCopy);
            cezxml_release_(a, valueCopy);
            xml->flags &= (uint16_t)~CEZXML_DUP;
            return NULL;
        }
        xml->flags &= (uint16_t)~CEZXML_DUP;
        return xml;
    }
    /* The marks sit behind the closing null, so the end of the list has to be found before
       ownership can be looked up. */
    size_t c = l;
    while (xml->attr[c] != NULL) {
        c += 2;
    }
    char* marks = xml->attr[c + 1];
    /* A value without this mark is not owned by the list and must not be released one by one. */
    if (marks[l / 2] & CEZXML_TXTM) {
        cezxml_release_(a, xml->attr[l + 1]);
    }
    if (valueCopy != NULL) {
        xml->attr[l + 1] = valueCopy;
        marks[l / 2] = (char)(marks[l / 2] | CEZXML_TXTM);
    } else {
        if (marks[l / 2] & CEZXML_NAMEM) {
            cezxml_release_(a, xml->attr[l]);
        }
        /* Entries l + 2 .. c + 1 (the null and the marks included) move
         * up by two; the attribute's mark leaves the marks text. */
        memmove(xml->attr + l, xml->attr + l + 2, (c - l) * sizeof(char*));
        memmove(marks + l / 2, marks + l / 2 + 1, strlen(marks + l / 2 + 1) + 1);
        /* The list now needs c entries, two fewer. If shrinking fails, the larger block is still
           valid and stays in use. Removing the last attribute leaves a list of null and marks,
           which append_attr can grow again from l = 0. */
        char** shrunk = (char**)cezxml_realloc_(a, xml->attr, c * sizeof(char*));
        if (shrunk != NULL) {
            xml->attr = shrunk;
        }
    }
    xml->flags &= (uint16_t)~CEZXML_DUP;
    return xml;
}

/* Unlinks xml with its subtree from all three chains and hands it back unfreed. parent is left as
   it was, so membership is decided by searching the parent's children: cutting an element twice
   unlinks nothing the second time. */
cezxml_t cezxml_cut(cezxml_t xml) {
    if (xml == NULL) {
        return NULL;
    }
    cezxml_t p = xml->parent;
    cezxml_t head = p != NULL ? p->child : NULL;
    cezxml_t before = NULL; /* document-order predecessor */
    int linked = head == xml;
    if (head != NULL && !linked) {
        for (before = head; before != NULL && before->ordered != xml; before = before->ordered) {
        }
        linked = before != NULL;
    }
    if (linked) {
        const char* name = cezxml_name_of(xml);
        cezxml_t prev = NULL;
        /* The name chain is searched before anything is unlinked, because afterwards head may no
           longer be the first child. */
        cezxml_t first = head;
        while (first != NULL && strcmp(cezxml_name_of(first), name) != 0) {
            prev = first;
            first = first->sibling;
        }
        if (before == NULL) {
            p->child = xml->ordered;
        } else {
            before->ordered = xml->ordered;
        }
        /* For an only child before is null, which leaves the parent without a tail, as insert
           expects of an empty one. */
        if (p->tailChild == xml) {
            p->tailChild = before;
        }
        /* xml heads its same-name chain, so its next namesake, if there is one, has to be promoted
           into the name chain. */
        if (first == xml) {
            cezxml_t successor = xml->next;
            if (prev != NULL) {
                prev->sibling = xml->sibling;
            }
            cezxml_t chain = prev != NULL ? head : xml->sibling;
            if (successor != NULL) {
                /* The successor takes the place of the first of its name:
                 * behind the last chain member ahead of it in document
                 * order, so the chain still starts at the first child. */
                successor->tailSameName = xml->tailSameName != xml ? xml->tailSameName : successor;
                cezxml_t member = chain;
                cezxml_t last = NULL;
                /* Example: the children are a, b1, c, b2 and b1 is cut. The walk passes a and c,
                   both name chain members, and stops at b2; last is c, so b2 is linked behind c. */
                for (cezxml_t o = p->child; o != NULL && o != successor; o = o->ordered) {
                    if (o == member) {
                        last = member;
                        member = member->sibling;
                    }
                }
                if (last != NULL) {
                    successor->sibling = last->sibling;
                    last->sibling = successor;
                } else {
                    successor->sibling = chain;
                }
            }
        } else if (first != NULL) {
            /* A later namesake is not in the name chain, so only the next chain changes, and the
               first's tail pointer moves back if xml was the end. */
            cezxml_t c = first;
            while (c->next != NULL && c->next != xml) {
                c = c->next;
            }
            if (c->next == xml) {
                c->next = xml->next;
                if (first->tailSameName == xml) {
                    first->tailSameName = c;
                }
            }
        }
    }
    /* ordered must be null before the element is freed alone, because cezxml_free follows it. */
    xml->ordered = xml->sibling = xml->next = NULL;
    xml->tailSameName = xml;
    return xml;
}

/* Leaves attr null rather than the shared empty list; cezxml_set_attr accepts that and starts a
   new list. */
void cezxml_free_attr(cezxml_t xml) {
    if (xml == NULL || xml->attr == NULL || xml->attr == cezxml_nil_) {
        return;
    }
    cezxml_free_attr_list_(xml->allocator, xml->attr);
    xml->attr = NULL;
}

static int outside_work_text(const cezxml_root* root, const char* p) {
    /* Texts within s up to, not including, e are part of the work buffer and go away with it; any
       other text is a block of its own. */
    return root->s == NULL || p < root->s || p >= root->e;
}

/* What a root record owns beyond an element's own blocks. */
static void free_root_parts(cezxml_root_t root) {
    RZ_Alloc* a = root->xml.allocator;
    char** ent = root->xml.ent;
    /* The first ten entries, five pairs, are skipped because their texts are not released here. In
       later pairs only the value can be a separate block. */
    for (size_t i = 10; ent[i] != NULL; i += 2) {
        if (outside_work_text(root, ent[i + 1])) {
            cezxml_release_(a, ent[i + 1]);
        }
    }
    cezxml_release_(a, ent);
    root->xml.ent = NULL;
    for (size_t i = 0; root->attr[i] != NULL; ++i) {
        char** list = root->attr[i];
        /* Same groups of three as in cezxml_attr; a default may have no value, hence the null
           test. */
        for (size_t j = 1; list[j] != NULL; j += 3) {
            if (list[j + 1] != NULL && outside_work_text(root, list[j + 1])) {
                cezxml_release_(a, list[j + 1]);
            }
        }
        cezxml_release_(a, list);
    }
    if (root->attr != (char***)cezxml_nil_) {
        cezxml_release_(a, root->attr);
    }
    for (size_t i = 0; root->pi[i] != NULL; ++i) {
        char** list = root->pi[i];
        /* Behind the closing null of an instruction list sits one more block, released along with
           the list. */
        size_t j = 1;
        while (list[j] != NULL) {
            ++j;
        }
        cezxml_release_(a, list[j + 1]);
        cezxml_release_(a, list);
    }
    if (root->pi != (char***)cezxml_nil_) {
        cezxml_release_(a, root->pi);
    }
    /* The buffer m belongs to the record only when len holds -1. */
    if (root->len == -1) {
        cezxml_release_(a, root->m);
    }
    cezxml_release_(a, root->u);
}

static void free_one(cezxml_t xml) {
    /* Read up front, since the record that holds the allocator is itself released last. */
    RZ_Alloc* a = xml->allocator;
    if (xml->ent != NULL) {
        /* Only a root record has an entity list, also when it has been
         * inserted into another tree. */
        free_root_parts((cezxml_root_t)xml);
    }
    cezxml_release_(a, xml->serialized);
    cezxml_free_attr_list_(a, xml->attr);
    if (xml->flags & CEZXML_TXTM) {
        cezxml_release_(a, xml->txt);
    }
    if (xml->flags & CEZXML_NAMEM) {
        cezxml_release_(a, xml->name);
    }
    cezxml_release_(a, xml);
}

/* Frees xml, everything below it and also its later siblings, and does not unlink it from a
   parent, so a single element of a living tree has to go through cezxml_cut first. For r with
   children a and b, and c under a, the order of release is r, a, c, b. */
void cezxml_free(cezxml_t xml) {
    /* Children are spliced in front of the document-order successors, so
     * the whole forest becomes one chain that is released in a loop. */
    while (xml != NULL) {
        if (xml->child != NULL) {
            cezxml_t last = xml->child;
            while (last->ordered != NULL) {
                last = last->ordered;
            }
            last->ordered = xml->ordered;
            xml->ordered = xml->child;
            xml->child = NULL;
        }
        cezxml_t next = xml->ordered;
        free_one(xml);
        xml = next;
    }
}
