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
    // The tokenizer must not keep pointing here once this returns, also when a token throws.
    struct Unhook {
        VelXmlStreamReader *tokenizer;
        ~Unhook() { velSetTokenSink(tokenizer, nullptr); }
    } unhook{tokenizer};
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
    return ok && parser.finish();
}
