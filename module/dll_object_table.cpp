#include "object_table.h"

#include "QuonObjects.h"
#include "collection/quon_streams.h"
#include "com/class_factory.h"
#include "stream/quon_stream.h"

namespace quon {

ObjectEntry g_objectTable[2] = {
    {&CLSID_QuonStream, 101, &ClassFactory<QuonStream>::Create, {nullptr}},
    {&CLSID_QuonStreams, 102, &ClassFactory<QuonStreams>::Create, {nullptr}},
};

}  // namespace quon
