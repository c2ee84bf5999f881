// list.cpp - the LIST library: a linked list of item pointers with a cursor
//
// See list.h. Appending, inserting at the cursor, removing and stepping take
// constant time; list_item_at and list_remove_at walk from the first item.
#include "framework/lib/list.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Longest report text handed to the callback.
constexpr size_t LIST_REPORT_MAX = 1023;

// list_check - a usable record: null gives false, an uninitialised one ends the run
bool list_check(const LIST* l)
{
    if (!l) return false;
    if (l->magic != LIST_MAGIC) {
        std::perror("Error Using Link List before Init\n");
        std::exit(1);
    }
    return true;
}

// list_unlink - take a node out of its list and free it; returns its item
void* list_unlink(LIST* l, list_node* n)
{
    if (n->prev) n->prev->next = n->next;
    else l->first = n->next;
    if (n->next) n->next->prev = n->prev;
    else l->last = n->prev;
    l->cursor = n->next;
    void* item = n->item;
    delete n;
    l->count--;
    return item;
}

// list_new_node - a node for an item, or null (reported) when memory is out
list_node* list_new_node(LIST* l, void* item)
{
    list_node* n = new (std::nothrow) list_node;
    if (!n) {
        list_error(l, "Error - add item to list failed\n");
        return nullptr;
    }
    n->item = item;
    return n;
}

}  // namespace

// list_init - an empty list with its error callback (the old content is forgotten)
int list_init(LIST* l, list_report_fn error_cb)
{
    if (!l) return 0;
    *l = LIST{};
    l->magic = LIST_MAGIC;
    l->error_cb = error_cb;
    return 1;
}

// list_rewind - cursor on the first item
int list_rewind(LIST* l)
{
    if (!list_check(l)) return 0;
    l->cursor = l->first;
    return 1;
}

// list_to_end - cursor past the end
int list_to_end(LIST* l)
{
    if (!list_check(l)) return 0;
    l->cursor = nullptr;
    return 1;
}

// list_add - append an item; a walk in progress does not see it
int list_add(LIST* l, void* item)
{
    if (!list_check(l) || !item) return 0;
    list_node* n = list_new_node(l, item);
    if (!n) return 0;
    n->prev = l->last;
    if (l->last) l->last->next = n;
    else l->first = n;
    l->last = n;
    l->count++;
    return 1;
}

// list_insert - put an item right after the one list_next returned last
int list_insert(LIST* l, void* item)
{
    if (!list_check(l) || !item) return 0;
    list_node* at = l->cursor;
    if (!at) return list_add(l, item);
    list_node* n = list_new_node(l, item);
    if (!n) return 0;
    n->next = at;
    n->prev = at->prev;
    if (at->prev) at->prev->next = n;
    else l->first = n;
    at->prev = n;
    l->count++;
    return 1;
}

// list_add_all - append every item pointer of another list (items then shared)
int list_add_all(LIST* l, LIST* source)
{
    if (!list_check(l) || !list_check(source)) return 0;
    list_rewind(source);
    while (void* item = list_next(source))
        if (!list_add(l, item)) return 0;
    return l->count;
}

// list_next - the item at the cursor, cursor one step toward the last end
void* list_next(LIST* l)
{
    if (!list_check(l) || !l->cursor) return nullptr;
    list_node* n = l->cursor;
    l->cursor = n->next;
    return n->item;
}

// list_prev - the item at the cursor, cursor one step toward the first end
void* list_prev(LIST* l)
{
    if (!list_check(l) || !l->cursor) return nullptr;
    list_node* n = l->cursor;
    l->cursor = n->prev;
    return n->item;
}

// list_step - cursor one item on; from past the end to the first item
int list_step(LIST* l)
{
    if (!list_check(l)) return 0;
    l->cursor = l->cursor ? l->cursor->next : l->first;
    return l->cursor ? 1 : -1;
}

// list_step_back - cursor one item back; from past the end to the last item
int list_step_back(LIST* l)
{
    if (!list_check(l)) return 0;
    l->cursor = l->cursor ? l->cursor->prev : l->last;
    return l->cursor ? 1 : -1;
}

// list_skip - up to n steps on, -1 as soon as one leaves the cursor past the end
int list_skip(LIST* l, int n)
{
    if (!list_check(l)) return 0;
    for (int i = 0; i < n; i++)
        if (list_step(l) < 0) return -1;
    return 1;
}

// list_skip_back - up to n steps back, -1 likewise
int list_skip_back(LIST* l, int n)
{
    if (!list_check(l)) return 0;
    for (int i = 0; i < n; i++)
        if (list_step_back(l) < 0) return -1;
    return 1;
}

// list_item_at - the item at a 0-based position, the cursor left behind it
void* list_item_at(LIST* l, int position)
{
    if (!list_check(l) || position < 0 || position >= l->count) return nullptr;
    list_rewind(l);
    list_skip(l, position);
    return list_next(l);
}

// list_is_first - whether the pointer is the first item
int list_is_first(LIST* l, const void* item)
{
    if (!list_check(l)) return 0;
    return l->first && l->first->item == item ? 1 : 0;
}

// list_is_last - whether the pointer is the last item
int list_is_last(LIST* l, const void* item)
{
    if (!list_check(l)) return 0;
    return l->last && l->last->item == item ? 1 : 0;
}

// list_remove - unlink the item the last list_next returned (else the last item)
void* list_remove(LIST* l)
{
    if (!list_check(l) || !l->last) return nullptr;
    list_node* n = l->cursor && l->cursor->prev ? l->cursor->prev : l->last;
    return list_unlink(l, n);
}

// list_remove_at - unlink the item at a 0-based position
void* list_remove_at(LIST* l, int position)
{
    if (!list_check(l) || position < 0 || position >= l->count) return nullptr;
    list_rewind(l);
    list_skip(l, position + 1);
    return list_remove(l);
}

// list_remove_current - unlink the item at the cursor (the last one past the end)
void* list_remove_current(LIST* l)
{
    if (!list_check(l) || !l->last) return nullptr;
    return list_unlink(l, l->cursor ? l->cursor : l->last);
}

// list_clear - unlink every item, handing the items back unfreed
int list_clear(LIST* l)
{
    if (!list_check(l)) return 0;
    list_rewind(l);
    while (l->last) list_remove(l);
    l->cursor = nullptr;
    return 1;
}

// list_free - unlink every item and free each (items must come from malloc)
int list_free(LIST* l)
{
    if (!list_check(l)) return 0;
    list_rewind(l);
    while (l->last) std::free(list_remove(l));
    l->cursor = nullptr;
    return 1;
}

// list_count - the number of items
int list_count(LIST* l)
{
    if (!list_check(l)) return 0;
    return l->count;
}

// list_error - hand "LIST: " and the formatted message to the error callback
int list_error(LIST* l, const char* fmt, ...)
{
    if (!list_check(l)) return 0;
    if (!l->error_cb) return 1;
    va_list ap;
    va_start(ap, fmt);
    char msg[LIST_REPORT_MAX + 1];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::string text = "LIST: ";
    text += msg;
    if (text.size() > LIST_REPORT_MAX) text.resize(LIST_REPORT_MAX);
    l->error_cb("%s", text.c_str());
    return 1;
}
