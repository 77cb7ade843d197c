// The whole DOM library, with the parts of the core layer its declarations use (strings, byte
// arrays, devices, text streams, the tokenizer); <velcore/velcore.h> has the rest.
#pragma once

#include <veldom/veldomglobal.h>

#include <veldom/veldomcharacterdata.h>
#include <veldom/veldomdocument.h>
#include <veldom/veldomdocumentfragment.h>
#include <veldom/veldomdocumenttype.h>
#include <veldom/veldomelement.h>
#include <veldom/veldomentityreference.h>
#include <veldom/veldomimplementation.h>
#include <veldom/veldomnamednodemap.h>
#include <veldom/veldomnode.h>
#include <veldom/veldomnodelist.h>
#include <veldom/veldomprocessinginstruction.h>
#include <veldom/veldomxpath.h>
