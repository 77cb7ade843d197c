// The whole DOM library, and the core layer it stands on.
#pragma once

#include <velcore/velcore.h>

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
