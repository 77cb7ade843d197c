#include "veldomcallbackparse_p.h"

VelDomCallbackParse::VelDomCallbackParse(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer,
                                         VelDomDocument::ParseOptions options)
    : tokenizer(tokenizer), parser(document, tokenizer, options)
{
}

bool VelDomCallbackParse::token()
{
    if (parser.takeToken())
        return true;
    stopped = true;
    return false;
}

bool VelDomCallbackParse::run()
{
    velSetTokenSink(tokenizer, this);
    parser.deferPositions();
    // The tokenizer must not keep pointing here once this returns, also when a token throws; the
    // nodes made so far get their positions then too.
    struct Unhook {
        VelXmlStreamReader *tokenizer;
        VelDomParser &parser;
        ~Unhook()
        {
            velSetTokenSink(tokenizer, nullptr);
            parser.stampDeferredPositions();
        }
    } unhook{tokenizer, parser};
    // Most tokens reach token() during readNext(); what readNext() itself returns is the end of
    // the document, an error, or text that was still open when a feed ended.
    bool ok = true;
    while (!tokenizer->atEnd()) {
        tokenizer->readNext();
        if (stopped) {
            ok = false;
            break;
        }
        if (!parser.takeToken()) {
            if (parser.failedInBody())
                tokenizer->readNext();
            ok = false;
            break;
        }
    }
    velSetTokenSink(tokenizer, nullptr);
    parser.stampDeferredPositions();
    return ok && parser.finish();
}
