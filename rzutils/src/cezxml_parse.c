/*
 * The in-place XML parser: the scan over the work text, tags and
 * attributes, character content, processing instructions and the internal
 * DTD.
 *
 * The scan writes terminators into the work text where names, values and
 * texts end; the byte after every construct is overwritten once the
 * construct has been read. The last byte of the text is replaced by the
 * terminator before the scan starts and remembered: a construct that must
 * end with ">" accepts the end of the text when that byte was ">". The
 * scan never steps past that terminator, so it never reads or writes past
 * the caller's len bytes.
 *
 * Errors end the parse at once with the root's error text set; the tree
 * read so far stays. Attribute lists of a rejected tag are released.
 */
#include <stdarg.h>
#include <stdio.h>

#include "cezxml_impl.h"

/* Turns XML text into a tree of elements hung on one root record, which also holds the entities,
   attribute defaults, processing instructions, insertion point and error. cezxml_parse_str makes
   the root with cezxml_new, then walks from one "<" to the next and picks a branch by the
   characters behind it. Start tags go through read_attributes and cezxml_open_tag, closing tags
   through cezxml_close_tag, and both move root->cur. Text goes to the element at root->cur, so the
   order of these calls decides the shape of the tree. A DOCTYPE subset fills root->attr and
   root->xml.ent, which later tags and texts are decoded against. */
static const char kOutOfMemory[] = "out of memory";
static const char kTooLarge[] = "entity expansion too large";

/* Name and value alternate, and a NULL ends the list. Names carry their semicolon because
   dtd_entity stores declared names the same way. cezxml_new copies the table, NULL included, into
   an allocated block, since dtd_entity may have to reallocate it when it adds entries. */
static char* const kPredefinedEntities[] = {"lt;",   "&#60;", "gt;",  "&#62;", "quot;", "&#34;",
                                            "apos;", "&#39;", "amp;", "&#38;", NULL};

/* Call it with a failed status: anything other than CEZXML_OVER_BUDGET, CEZXML_OK included, comes
   out as the out of memory text. */
static const char* status_text(int status) {
    return status == CEZXML_OVER_BUDGET ? kTooLarge : kOutOfMemory;
}

cezxml_t cezxml_err(cezxml_root_t root, char* s, const char* err, ...) {
    if (root->err[0] != '\0') {
        return &root->xml; /* the first error stays */
    }
    int line = 1;
    if (s != NULL && root->s != NULL) {
        for (const char* t = root->s; t < s && t < root->e; ++t) {
            if (*t == '\n') {
                ++line;
            }
        }
    }
    char fmt[CEZXML_ERRL];
    snprintf(fmt, sizeof fmt, "[error near line %d]: %s", line, err);
    va_list ap;
    va_start(ap, err);
    vsnprintf(root->err, CEZXML_ERRL, fmt, ap);
    va_end(ap);
    return &root->xml;
}

/* Works from an element at any depth, because the error text is kept at the top of the parent
   chain. The cast relies on the element being the first member of the root record. */
const char* cezxml_error(cezxml_t xml) {
    while (xml != NULL && xml->parent != NULL) {
        xml = xml->parent;
    }
    return xml != NULL ? ((cezxml_root_t)xml)->err : "";
}

/* All blocks are requested before any is checked, so one exit releases whatever was obtained. A
   null name is valid and leaves the root unnamed; cezxml_open_tag then gives the first start tag
   to the root itself instead of adding a child. */
cezxml_t cezxml_new(RZ_Alloc* Alloctr, const char* name) {
    if (!CEZXML_ALLOCATOR_OK(Alloctr)) {
        return NULL;
    }
    cezxml_root_t root = (cezxml_root_t)cezxml_take_(Alloctr, sizeof *root);
    char** ent = (char**)cezxml_take_(Alloctr, sizeof kPredefinedEntities);
    char* copy = name != NULL ? cezxml_strdup_(Alloctr, name) : NULL;
    if (root == NULL || ent == NULL || (name != NULL && copy == NULL)) {
        cezxml_release_(Alloctr, copy);
        cezxml_release_(Alloctr, ent);
        cezxml_release_(Alloctr, root);
        return NULL;
    }
    memcpy(ent, kPredefinedEntities, sizeof kPredefinedEntities);
    root->xml.allocator = Alloctr;
    root->xml.name = copy;
    if (copy != NULL) {
        root->xml.flags |= CEZXML_NAMEM;
    }
    root->xml.attr = cezxml_nil_;
    root->xml.txt = (char*)"";
    root->xml.ent = ent;
    root->cur = &root->xml;
    /* The shared empty list stands for "nothing recorded yet". It is not a block of the allocator,
       so code that grows these lists compares against its address first and takes a fresh block
       instead of reallocating it. */
    root->attr = (char***)cezxml_nil_;
    root->pi = (char***)cezxml_nil_;
    root->err[0] = '\0';
    root->budget = cezxml_budget_for(0);
    return &root->xml;
}

/* On success the element holds attr; on null the list still belongs to the caller, which is why
   cezxml_parse_str releases it through fail_tag. Null means that the root has already been closed
   or that the child could not be added. */
cezxml_t cezxml_open_tag(cezxml_root_t root, char* name, char** attr) {
    cezxml_t xml = root->cur;
    if (xml == NULL) {
        return NULL;
    }
    if (xml->name != NULL) {
        /* The parent's text length at this moment becomes the child's offset, which records where
           the child sits within the text. For "ab<c/>de" the child c gets offset 2, and the
           parent's text later grows to "abde". */
        xml = cezxml_add_child(xml, name, cezxml_text_length_(xml));
        if (xml == NULL) {
            return NULL;
        }
    } else {
        xml->name = name;
    }
    xml->attr = attr;
    root->cur = xml;
    return xml;
}

/* Success is the null return, and a non-null result means the error was recorded. Closing the root
   sets root->cur to null, which makes later text be ignored and a later start tag be refused. */
cezxml_t cezxml_close_tag(cezxml_root_t root, char* name, char* s) {
    if (root->cur == NULL || root->cur->name == NULL || strcmp(name, root->cur->name) != 0) {
        return cezxml_err(root, s, "unexpected closing tag </%s>", name);
    }
    root->cur = root->cur->parent;
    return NULL;
}

/* Appends to a text the element owns, growing its block by half again. */
static char* append_text(RZ_Alloc* a, cezxml_t xml, const char* add, size_t addLength) {
    size_t length = cezxml_text_length_(xml);
    /* The extra byte is for the terminator. With 100 characters present and 20 added, need is 121
       and a new block gets 181 bytes, so several short pieces can follow without another
       allocation. */
    size_t need = length + addLength + 1;
    char* txt;
    if (xml->flags & CEZXML_TXTM) {
        txt = xml->txt;
        if (cezxml_capacity_(a, txt) < need) {
            txt = (char*)cezxml_realloc_(a, txt, need + need / 2);
        }
    } else {
        /* A text without CEZXML_TXTM is not a block of its own and cannot be reallocated, so the
           first append moves it to one. Its terminator is not copied, because the added text
           brings one along. */
        txt = (char*)cezxml_take_(a, need + need / 2);
        if (txt != NULL) {
            memcpy(txt, xml->txt, length);
        }
    }
    if (txt == NULL) {
        return NULL;
    }
    memcpy(txt + length, add, addLength + 1);
    xml->txt = txt;
    /* The length is stored together with the pointer it was measured for, so both fields must be
       updated whenever the text changes here. */
    xml->txtLenOf = txt;
    xml->txtLen = length + addLength;
    xml->flags |= CEZXML_TXTM;
    return txt;
}

/* Character content of the insertion point; 0, or -1 with the error set. */
static int char_content(cezxml_root_t root, char* s, size_t len, char t) {
    cezxml_t xml = root->cur;
    /* Text is dropped without an error when no element can take it: before the root's start tag,
       after its end tag, or when the piece is empty. */
    if (xml == NULL || xml->name == NULL || len == 0) {
        return 0;
    }
    RZ_Alloc* a = root->xml.allocator;
    char* m = s;
    int status = CEZXML_OK;
    s[len] = '\0';
    /* The result is either m itself, decoded in place, or a separate block. Comparing s with m is
       how the rest of this function tells whether there is a block to release or to hand to the
       element. */
    s = cezxml_decode_(a, s, root->xml.ent, t, &root->budget, &status);
    if (status != CEZXML_OK) {
        if (s != m) {
            cezxml_release_(a, s);
        }
        cezxml_err(root, m, "%s", status_text(status));
        return -1;
    }
    /* The first piece becomes the element's text without copying, and a decoded block passes to
       the element with CEZXML_TXTM set. An owned but empty text is released first, since its
       pointer is about to be replaced. */
    if (xml->txt[0] == '\0') {
        if (xml->flags & CEZXML_TXTM) {
            cezxml_release_(a, xml->txt);
            xml->flags &= (uint16_t)~CEZXML_TXTM;
        }
        xml->txt = s;
        if (s != m) {
            xml->flags |= CEZXML_TXTM;
        }
        return 0;
    }
    char* joined = append_text(a, xml, s, strlen(s));
    if (s != m) {
        cezxml_release_(a, s);
    }
    if (joined == NULL) {
        cezxml_err(root, m, "%s", kOutOfMemory);
        return -1;
    }
    return 0;
}

void cezxml_char_content(cezxml_root_t root, char* s, size_t len, char t) {
    if (root != NULL && s != NULL) {
        char_content(root, s, len, t);
    }
}

/* Content is split in place into a target and its data, and s[len] must be writable. Errors are
   reported through root->err alone, so callers have to look there afterwards. Instructions with
   the same target share one list: the target, the data strings, a NULL, then a marks string with
   one character per instruction. */
void cezxml_proc_inst(cezxml_root_t root, char* s, size_t len) {
    RZ_Alloc* a = root->xml.allocator;
    char* target = s;
    s[len] = '\0';
    s += strcspn(s, CEZXML_WS);
    if (*s != '\0') {
        *s = '\0';
        /* Steps over the terminator just written and any further white space. In "a  b" the
           terminator lands on index 1 and s moves to index 3. Without white space s stays on the
           terminator and the data is an empty string. */
        s += strspn(s + 1, CEZXML_WS) + 1;
    }
    if (strcmp(target, "xml") == 0) {
        char* mark = strstr(s, "standalone");
        /* The XML declaration is not stored as an instruction; just its standalone value matters.
           The 10 is the length of "standalone", and the span behind it skips the equals sign,
           quotes and white space before "yes" is compared. */
        if (mark != NULL &&
            strncmp(mark + 10 + strspn(mark + 10, CEZXML_WS "='\""), "yes", 3) == 0) {
            root->standalone = 1;
        }
        return;
    }
    size_t i = 0;
    while (root->pi[i] != NULL && strcmp(target, root->pi[i][0]) != 0) {
        ++i;
    }
    if (root->pi[i] == NULL) {
        char*** lists = root->pi == (char***)cezxml_nil_
                            ? (char***)cezxml_take_(a, 2 * sizeof(char**))
                            : (char***)cezxml_realloc_(a, root->pi, (i + 2) * sizeof(char**));
        if (lists == NULL) {
            cezxml_err(root, target, "%s", kOutOfMemory);
            return;
        }
        root->pi = lists;
        /* Ends the outer list at its old length before the inner blocks are requested, so a
           failure there leaves a list that can still be walked and released. */
        lists[i] = NULL;
        char** list = (char**)cezxml_take_(a, 3 * sizeof(char*));
        char* marks = cezxml_strdup_(a, "");
        if (list == NULL || marks == NULL) {
            cezxml_release_(a, list);
            cezxml_release_(a, marks);
            cezxml_err(root, target, "%s", kOutOfMemory);
            return;
        }
        list[0] = target;
        list[1] = NULL;
        list[2] = marks;
        lists[i] = list;
        lists[i + 1] = NULL;
    }
    char** list = root->pi[i];
    size_t j = 1;
    while (list[j] != NULL) {
        ++j;
    }
    /* j - 1 instructions so far: the marks text grows to j characters. */
    char* marks = (char*)cezxml_realloc_(a, list[j + 1], j + 1);
    if (marks == NULL) {
        cezxml_err(root, target, "%s", kOutOfMemory);
        return;
    }
    /* Stored at once because the reallocation may have moved the block. If growing the list fails
       next, the old list still points to valid marks, whose text has not been changed yet. */
    list[j + 1] = marks;
    /* The new size covers the target, j - 1 old strings, the new one, the NULL and the marks
       pointer. For a second instruction j is 2, so the list has 5 entries and the marks take 3
       bytes. */
    char** grown = (char**)cezxml_realloc_(a, list, (j + 3) * sizeof(char*));
    if (grown == NULL) {
        cezxml_err(root, target, "%s", kOutOfMemory);
        return;
    }
    /* The mark records the position relative to the root's start tag: "<" before it, ">" once the
       root has a name. */
    marks[j - 1] = root->xml.name != NULL ? '>' : '<';
    marks[j] = '\0';
    grown[j] = s;
    grown[j + 1] = NULL;
    grown[j + 2] = marks;
    root->pi[i] = grown;
}

/* Room for count + extra entries in a list block; null when it cannot
 * grow (the list stays). */
static char** reserve(RZ_Alloc* a, char** list, size_t count, size_t extra) {
    size_t need = (count + extra) * sizeof(char*);
    /* Asks for double the need when growing. The predefined list uses 10 entries, so the first
       declared entity needs 10 + 3 = 13 and the block is enlarged to 26. */
    if (cezxml_capacity_(a, list) >= need) {
        return list;
    }
    return (char**)cezxml_realloc_(a, list, need * 2);
}

/* <!ENTITY ...> at s (s at "<!ENTITY"); returns where to go on, or null
 * to stop reading (error recorded, or nothing left to read). */
static char* dtd_entity(cezxml_root_t root, char* s, char*** pe, size_t* peCount,
                        size_t* entCount) {
    RZ_Alloc* a = root->xml.allocator;
    char* c = s += strspn(s + 8, CEZXML_WS) + 8;
    char* n = s + strspn(s, CEZXML_WS "%");
    s = n + strcspn(n, CEZXML_WS);
    if (*s == '\0') {
        return NULL; /* the name runs to the end of the subset */
    }
    *s = ';';
    /* The opening quote is saved in q and passed before the name gets its terminator. In a "x" the
       semicolon replaces the space and the terminator then replaces the quote itself, so reading q
       any later would find zero. */
    char* v = s + strspn(s + 1, CEZXML_WS) + 1;
    char q = *v++;
    if (q != '"' && q != '\'') {
        return strchr(s, '>'); /* an external entity: skipped */
    }
    int parameter = (*c == '%');
    char** list = parameter ? *pe : root->xml.ent;
    size_t count = parameter ? *peCount : *entCount;
    char** grown = reserve(a, list, count, 3);
    /* Room for the name, the value and the closing NULL must exist before the declaration is
       decoded. The possibly moved list is put back into its owner right after this check, so later
       error exits leave no stale pointer. */
    if (grown == NULL) {
        cezxml_err(root, n, "%s", kOutOfMemory);
        return NULL;
    }
    if (parameter) {
        *pe = grown;
    } else {
        root->xml.ent = grown;
    }
    *(++s) = '\0';
    if ((s = strchr(v, q)) != NULL) {
        *(s++) = '\0';
    }
    int status = CEZXML_OK;
    char* value = cezxml_decode_(a, v, *pe, '%', &root->budget, &status);
    if (status == CEZXML_OK && parameter && value == v) {
        /* Parameter values are released with their list: keep them all as
         * copies. */
        value = cezxml_strdup_(a, v);
        status = value == NULL ? CEZXML_NO_MEMORY : CEZXML_OK;
    }
    if (status != CEZXML_OK) {
        if (value != NULL && value != v) {
            cezxml_release_(a, value);
        }
        cezxml_err(root, v, "%s", status_text(status));
        return NULL;
    }
    /* The list stays ended at its old length while the value is checked, and the name is written
       last, which is what adds the entry. A rejected declaration therefore leaves the list as it
       was. */
    grown[count] = NULL;
    grown[count + 1] = value;
    grown[count + 2] = NULL;
    if (!cezxml_ent_ok_(n, value, grown, &root->budget, &status)) {
        if (value != v) {
            cezxml_release_(a, value);
        }
        grown[count + 1] = NULL;
        /* A refusal with a failed status means the expansion budget ran out, while one with
           CEZXML_OK means that the entity refers to itself. The name already ends in a semicolon,
           so the message reads like "&a;". */
        if (status != CEZXML_OK) {
            cezxml_err(root, v, "%s", kTooLarge);
        } else {
            cezxml_err(root, v, "circular entity declaration &%s", n);
        }
        return NULL;
    }
    grown[count] = n;
    if (parameter) {
        *peCount += 2;
    } else {
        *entCount += 2;
    }
    return s;
}

/* Adds the triple (n, v decoded, c) to the default list of element t. */
static int dtd_add_default(cezxml_root_t root, char* t, char* n, char* v, const char* c) {
    /* Each inner list holds the element name, then triples of attribute name, default value and
       type character, then a NULL. Lists are found by element name, so several ATTLIST
       declarations for one element add to the same list. */
    RZ_Alloc* a = root->xml.allocator;
    size_t i = 0;
    while (root->attr[i] != NULL && strcmp(t, root->attr[i][0]) != 0) {
        ++i;
    }
    if (root->attr[i] == NULL) {
        char*** lists = root->attr == (char***)cezxml_nil_
                            ? (char***)cezxml_take_(a, 2 * sizeof(char**))
                            : (char***)cezxml_realloc_(a, root->attr, (i + 2) * sizeof(char**));
        if (lists == NULL) {
            cezxml_err(root, t, "%s", kOutOfMemory);
            return -1;
        }
        root->attr = lists;
        lists[i] = NULL;
        char** list = (char**)cezxml_take_(a, 2 * sizeof(char*));
        if (list == NULL) {
            cezxml_err(root, t, "%s", kOutOfMemory);
            return -1;
        }
        list[0] = t;
        list[1] = NULL;
        lists[i] = list;
        lists[i + 1] = NULL;
    }
    size_t j = 1;
    while (root->attr[i][j] != NULL) {
        j += 3;
    }
    /* j is the index of the NULL, and three entries plus a new NULL are needed. The first
       attribute has j = 1 and takes 5 entries in all, the second has j = 4 and takes 8. */
    char** grown = (char**)cezxml_realloc_(a, root->attr[i], (j + 4) * sizeof(char*));
    if (grown == NULL) {
        cezxml_err(root, t, "%s", kOutOfMemory);
        return -1;
    }
    root->attr[i] = grown;
    char* value = NULL;
    if (v != NULL) {
        int status = CEZXML_OK;
        value = cezxml_decode_(a, v, root->xml.ent, *c, &root->budget, &status);
        if (status != CEZXML_OK) {
            if (value != v) {
                cezxml_release_(a, value);
            }
            cezxml_err(root, v, "%s", status_text(status));
            return -1;
        }
    }
    /* Written after decoding has succeeded, so a failed value leaves the old NULL in place and the
       list unchanged. A null value means that the attribute was declared with a type but no
       default. */
    grown[j] = n;
    grown[j + 1] = value;
    grown[j + 2] = (char*)c;
    grown[j + 3] = NULL;
    return 0;
}

/* <!ATTLIST ...> at s; returns where to go on, or null to stop. */
static char* dtd_attlist(cezxml_root_t root, char* s) {
    char* t = s + strspn(s + 9, CEZXML_WS) + 9;
    if (*t == '\0') {
        cezxml_err(root, t, "unclosed <!ATTLIST");
        return NULL;
    }
    s = t + strcspn(t, CEZXML_WS ">");
    if (*s == '>') {
        return s;
    }
    if (*s == '\0') {
        cezxml_err(root, t, "unclosed <!ATTLIST");
        return NULL;
    }
    *s = '\0';
    for (;;) {
        /* Each round starts with s on the last byte already used: the terminator behind the
           element name, the one that replaced a closing quote, or the last letter of a word such
           as #IMPLIED. */
        ++s;
        char* n = s + strspn(s, CEZXML_WS);
        if (*n == '\0' || *n == '>') {
            return n;
        }
        s = n + strcspn(n, CEZXML_WS);
        if (*s == '\0') {
            cezxml_err(root, t, "malformed <!ATTLIST");
            return NULL;
        }
        *s = '\0';
        s += strspn(s + 1, CEZXML_WS) + 1;
        /* The type is reduced to one character, a blank for CDATA and "*" for other types.
           read_attributes later hands it to the decoder for attributes of that name. */
        const char* c = strncmp(s, "CDATA", 5) != 0 ? "*" : " ";
        if (strncmp(s, "NOTATION", 8) == 0) {
            s += strspn(s + 8, CEZXML_WS) + 8;
        }
        s = (*s == '(') ? strchr(s, ')') : s + strcspn(s, CEZXML_WS);
        if (s == NULL) {
            cezxml_err(root, t, "malformed <!ATTLIST");
            return NULL;
        }
        s += strspn(s, CEZXML_WS ")");
        if (strncmp(s, "#FIXED", 6) == 0) {
            s += strspn(s + 6, CEZXML_WS) + 6;
        }
        char* v;
        if (*s == '#') {
            /* Stops one character short because the next round steps forward first. In "#IMPLIED>"
               s moves 7 places to the "D", and the next step finds the ">" that ends the
               declaration. */
            s += strcspn(s, CEZXML_WS ">") - 1;
            if (*c == ' ') {
                continue; /* CDATA without a default: nothing to record */
            }
            v = NULL;
        } else if (*s == '"' || *s == '\'') {
            char q = *s;
            v = s + 1;
            s = strchr(v, q);
            if (s == NULL) {
                cezxml_err(root, t, "malformed <!ATTLIST");
                return NULL;
            }
            *s = '\0';
        } else {
            cezxml_err(root, t, "malformed <!ATTLIST");
            return NULL;
        }
        if (dtd_add_default(root, t, n, v, c) != 0) {
            return NULL;
        }
    }
}

/* Returns 1 when no error is recorded and 0 otherwise. s[len] is overwritten, so that byte must be
   writable. Parameter entities live in pe for this call alone, while general entities and
   attribute defaults stay with the root. */
short cezxml_internal_dtd(cezxml_root_t root, char* s, size_t len) {
    RZ_Alloc* a = root->xml.allocator;
    if (root->s == NULL) {
        /* A root that was not parsed: this subset is its work text, so
         * that values decoded in place are told from copies when freed. */
        root->s = s;
        root->e = s + len;
    }
    char** pe = (char**)cezxml_take_(a, 4 * sizeof(char*));
    if (pe == NULL) {
        cezxml_err(root, s, "%s", kOutOfMemory);
        return 0;
    }
    size_t peCount = 0;
    size_t entCount = 0;
    /* Counts the entries already there, 10 for the predefined ones, so that new declarations are
       placed behind them. The count moves in twos, one name and one value. */
    while (root->xml.ent[entCount] != NULL) {
        entCount += 2;
    }
    for (s[len] = '\0'; s != NULL;) {
        while (*s != '\0' && *s != '<' && *s != '%') {
            ++s;
        }
        if (*s == '\0') {
            break;
        }
        if (strncmp(s, "<!ENTITY", 8) == 0) {
            s = dtd_entity(root, s, &pe, &peCount, &entCount);
        } else if (strncmp(s, "<!ATTLIST", 9) == 0) {
            s = dtd_attlist(root, s);
        } else if (strncmp(s, "<!--", 4) == 0) {
            s = strstr(s + 4, "-->");
        } else if (strncmp(s, "<?", 2) == 0) {
            char* c = s + 2;
            s = strstr(c, "?>");
            if (s != NULL) {
                cezxml_proc_inst(root, c, (size_t)(s - c));
                /* cezxml_proc_inst has put a terminator on the "?". Without this step the loop
                   would take it for the end of the subset and skip the remaining declarations. */
                ++s;
            }
        } else if (*s == '<') {
            s = strchr(s, '>');
        } else if (*(s++) == '%' && !root->standalone) {
            break;
        }
        if (root->err[0] != '\0') {
            break;
        }
    }
    for (size_t i = 0; i < peCount; i += 2) {
        cezxml_release_(a, pe[i + 1]);
    }
    cezxml_release_(a, pe);
    return root->err[0] == '\0';
}

/* Reads the attributes of a start tag at *sp up to "/", ">" or the end;
 * 0 with *attrOut set (the shared empty list when none), or -1 with the
 * error recorded and the list released. */
static int read_attributes(cezxml_root_t root, char** sp, char* d, char** defaults,
                           char*** attrOut) {
    RZ_Alloc* a = root->xml.allocator;
    char* s = *sp;
    char** attr = cezxml_nil_;
    size_t capacity = 0; /* entries of attr */
    size_t l = 0;        /* entries used: two per attribute */
    while (*s != '\0' && *s != '/' && *s != '>') {
        /* Four entries must be free: name, value, the NULL and the marks pointer. A block of 8
           thus holds three attributes, and the fourth, with l = 6, makes it grow to 16. */
        if (l + 4 > capacity) {
            size_t grownCapacity = capacity == 0 ? 8 : capacity * 2;
            char** grown = (char**)(attr == cezxml_nil_
                                        ? cezxml_take_(a, grownCapacity * sizeof(char*))
                                        : cezxml_realloc_(a, attr, grownCapacity * sizeof(char*)));
            /* The marks pointer sits just behind the list's NULL, at l + 1, and moves along when
               the list is reallocated. For the first attribute there is none yet, so a new block
               is taken. */
            char* marks = grown == NULL ? NULL
                          : l == 0      ? (char*)cezxml_take_(a, grownCapacity / 2 + 1)
                                   : (char*)cezxml_realloc_(a, grown[l + 1], grownCapacity / 2 + 1);
            if (grown == NULL || marks == NULL) {
                if (grown != NULL) {
                    /* A first block has neither a NULL nor marks yet, so it is released as a plain
                       block. Later ones are still complete lists and go through
                       cezxml_free_attr_list_ with their values. */
                    if (l == 0) {
                        cezxml_release_(a, grown);
                    } else {
                        cezxml_free_attr_list_(a, grown);
                    }
                } else if (l != 0) {
                    cezxml_free_attr_list_(a, attr);
                }
                cezxml_err(root, d, "%s", kOutOfMemory);
                return -1;
            }
            attr = grown;
            attr[l + 1] = marks;
            capacity = grownCapacity;
        }
        /* The new pair takes the place of the old NULL and marks, which move two entries on. This
           happens before the value is read, so every later error exit can release a well-formed
           list. A blank mark means the value is not a separate block. */
        char* marks = attr[l + 1];
        marks[l / 2] = ' ';
        marks[l / 2 + 1] = '\0';
        attr[l + 3] = marks;
        attr[l + 2] = NULL;
        attr[l + 1] = (char*)"";
        attr[l] = s;

        s += strcspn(s, CEZXML_WS "=/>");
        if (*s == '=' || cezxml_is_ws(*s)) {
            *(s++) = '\0';
            /* An attribute without a quoted value keeps the empty string. In a b="1" the character
               found here is the "b", so nothing is consumed and the next round reads it as a new
               name. */
            char q = *(s += strspn(s, CEZXML_WS "="));
            if (q == '"' || q == '\'') {
                attr[l + 1] = ++s;
                while (*s != '\0' && *s != q) {
                    ++s;
                }
                if (*s == '\0') {
                    cezxml_free_attr_list_(a, attr);
                    cezxml_err(root, d, "missing %c", q);
                    return -1;
                }
                *(s++) = '\0';
                size_t j = 1;
                while (defaults != NULL && defaults[j] != NULL &&
                       strcmp(defaults[j], attr[l]) != 0) {
                    j += 3;
                }
                char type = (defaults != NULL && defaults[j] != NULL) ? *defaults[j + 2] : ' ';
                char* raw = attr[l + 1];
                int status = CEZXML_OK;
                char* value = cezxml_decode_(a, raw, root->xml.ent, type, &root->budget, &status);
                /* The copy and its mark are entered before the status is checked, so that
                   releasing the list on failure releases the copy too. */
                if (value != raw) {
                    attr[l + 1] = value;
                    marks[l / 2] = CEZXML_TXTM;
                }
                if (status != CEZXML_OK) {
                    cezxml_free_attr_list_(a, attr);
                    cezxml_err(root, d, "%s", status_text(status));
                    return -1;
                }
            }
        }
        l += 2;
        while (cezxml_is_ws(*s)) {
            ++s;
        }
    }
    *sp = s;
    *attrOut = attr;
    return 0;
}

static cezxml_t fail_tag(cezxml_root_t root, char** attr, char* d, const char* what) {
    cezxml_free_attr_list_(root->xml.allocator, attr);
    return cezxml_err(root, d, "%s", what);
}

/* Null is returned just when the root could not be created. Every other failure returns the root
   with its error text set, so callers have to ask cezxml_error. The text is modified and the tree
   points into it, so it must stay in place as long as the tree is used. */
cezxml_t cezxml_parse_str(RZ_Alloc* Alloctr, char* s, size_t len) {
    cezxml_root_t root = (cezxml_root_t)cezxml_new(Alloctr, NULL);
    if (root == NULL) {
        return NULL;
    }
    root->m = s;
    root->budget = cezxml_budget_for(len);
    if (len == 0 || s == NULL) {
        return cezxml_err(root, NULL, "root tag missing");
    }
    /* These are the first bytes of the two UTF-16 byte order marks. The conversion replaces s and
       len, and its result is kept in root->u, while root->m keeps the pointer the caller passed. */
    if ((unsigned char)s[0] == 0xFE || (unsigned char)s[0] == 0xFF) {
        root->u = cezxml_str2utf8(Alloctr, &s, &len);
        if (root->u == NULL) {
            return cezxml_err(root, NULL, "%s", kOutOfMemory);
        }
        if (len == 0) {
            return cezxml_err(root, NULL, "root tag missing");
        }
    }
    root->s = s;
    root->e = s + len;
    /* For "<a/>" the saved byte is ">" and the scan sees "<a/". The slash branch then finds the
       terminator, and e tells it that the tag was complete. */
    char e = s[len - 1];
    s[len - 1] = '\0';

    while (*s != '\0' && *s != '<') {
        ++s;
    }
    if (*s == '\0') {
        return cezxml_err(root, s, "root tag missing");
    }
    char* d = s;
    for (;;) {
        char** attr = cezxml_nil_;
        d = ++s;
        unsigned char first = (unsigned char)*s;
        if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' ||
            first == ':' || first >= 0x80) {
            if (root->cur == NULL) {
                return cezxml_err(root, d, "markup outside of root element");
            }
            s += strcspn(s, CEZXML_WS "/>");
            while (cezxml_is_ws(*s)) {
                *(s++) = '\0';
            }
            char** defaults = NULL;
            /* Attributes can follow just when white space ended the name, and that white space has
               been overwritten. The name is therefore terminated here and can be compared with the
               names from the DTD. */
            if (*s != '\0' && *s != '/' && *s != '>') {
                size_t i = 0;
                while (root->attr[i] != NULL && strcmp(root->attr[i][0], d) != 0) {
                    ++i;
                }
                defaults = root->attr[i];
            }
            if (read_attributes(root, &s, d, defaults, &attr) != 0) {
                return &root->xml;
            }
            if (*s == '/') {
                *(s++) = '\0';
                if ((*s != '\0' && *s != '>') || (*s == '\0' && e != '>')) {
                    return fail_tag(root, attr, d, "missing >");
                }
                if (cezxml_open_tag(root, d, attr) == NULL) {
                    return fail_tag(root, attr, d, kOutOfMemory);
                }
                cezxml_close_tag(root, d, s);
            } else if (*s == '>' || (*s == '\0' && e == '>')) {
                /* The ">" is cleared for a moment so that the name, or a last attribute without a
                   value, is terminated while the element is added. It has to be put back, because
                   the check behind the branches takes a zero for the end of the text. */
                char q = *s;
                *s = '\0';
                if (cezxml_open_tag(root, d, attr) == NULL) {
                    return fail_tag(root, attr, d, kOutOfMemory);
                }
                *s = q;
            } else {
                return fail_tag(root, attr, d, "missing >");
            }
        } else if (*s == '/') {
            s += strcspn(d = s + 1, CEZXML_WS ">") + 1;
            char q = *s;
            if (q == '\0' && e != '>') {
                return cezxml_err(root, s, "missing >");
            }
            *s = '\0';
            if (cezxml_close_tag(root, d, s) != NULL) {
                return &root->xml;
            }
            *s = q;
            if (cezxml_is_ws(q)) {
                s += strspn(s, CEZXML_WS);
            }
        } else if (strncmp(s, "!--", 3) == 0) {
            /* The first "--" must be the one that closes the comment, so one inside it is an
               error. s ends on the ">" like in the other branches, which the code behind them
               relies on. */
            s = strstr(s + 3, "--");
            if (s == NULL || (*(s += 2) != '>' && *s != '\0') || (*s == '\0' && e != '>')) {
                return cezxml_err(root, d, "unclosed <!--");
            }
        } else if (strncmp(s, "![CDATA[", 8) == 0) {
            s = strstr(s, "]]>");
            if (s == NULL) {
                return cezxml_err(root, d, "unclosed <![CDATA[");
            }
            s += 2;
            /* d is on the "!" and s on the final ">". For "![CDATA[ab]]>" s is at index 12, so the
               length is 12 - 10 = 2 and the content starts at index 8. */
            if (char_content(root, d + 8, (size_t)(s - d - 10), 'c') != 0) {
                return &root->xml;
            }
        } else if (strncmp(s, "!DOCTYPE", 8) == 0) {
#ifdef CEZXML_NO_DTD
            return cezxml_err(root, d, "DTD not allowed");
#endif
            int subset = 0;
            /* Before a "[" the first ">" ends the declaration. Inside a subset the end is a "]"
               followed by optional white space and ">", so the ">" of the inner declarations is
               passed over. */
            while (*s != '\0' &&
                   ((!subset && *s != '>') ||
                    (subset && (*s != ']' || *(s + strspn(s + 1, CEZXML_WS) + 1) != '>')))) {
                if (*s == '[') {
                    subset = 1;
                }
                s += strcspn(s + 1, "[]>") + 1;
                if (*s == '[') {
                    subset = 1;
                }
            }
            if (*s == '\0' && e != '>') {
                return cezxml_err(root, d, "unclosed <!DOCTYPE");
            }
            if (subset) {
                d = strchr(d, '[') + 1;
                if (!cezxml_internal_dtd(root, d, (size_t)(s - d))) {
                    return &root->xml;
                }
                /* s is on the "]" that the subset's reader terminated;
                 * step over it unless it is the text's own terminator. */
                if (s < root->e - 1) {
                    ++s;
                }
            }
        } else if (*s == '?') {
            /* The closing "?" is searched behind the opening one, so "<?>"
             * is unclosed rather than an instruction of length -1. */
            ++s;
            do {
                s = strchr(s, '?');
            } while (s != NULL && *(++s) != '\0' && *s != '>');
            if (s == NULL || (*s == '\0' && e != '>')) {
                return cezxml_err(root, d, "unclosed <?");
            }
            cezxml_proc_inst(root, d + 1, (size_t)(s - d - 2));
            if (root->err[0] != '\0') {
                return &root->xml;
            }
        } else {
            return cezxml_err(root, d, "unexpected <");
        }

        if (s == NULL || *s == '\0') {
            break;
        }
        *s = '\0';
        d = ++s;
        if (*s != '\0' && *s != '<') {
            while (*s != '\0' && *s != '<') {
                ++s;
            }
            /* Text that runs to the end of the input is not stored. It either follows the closed
               root or belongs to an element that is reported as unclosed below. */
            if (*s == '\0') {
                break;
            }
            if (char_content(root, d, (size_t)(s - d), '&') != 0) {
                return &root->xml;
            }
        } else if (*s == '\0') {
            break;
        }
    }
    /* A null insertion point means that the root's end tag has been read, which is the successful
       end. Otherwise an unnamed root means there was no start tag at all, and a named element is
       one left open. */
    if (root->cur == NULL) {
        return &root->xml;
    }
    if (root->cur->name == NULL) {
        return cezxml_err(root, d, "root tag missing");
    }
    return cezxml_err(root, d, "unclosed tag <%s>", root->cur->name);
}
