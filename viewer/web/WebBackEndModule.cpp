#include "viewer/web/WebBackEndModule.h"

#include "viewer/web/TWebBrowser.h"
#include "viewer/web/WebBrowserProcess.h"

namespace {

class TWebBackEnd final : public WebBackEnd
{
public:
    void prepareProcess() override { prepareWebBrowserProcess(); }

    View makeViewer(QWidget *parent) override
    {
        auto *browser = new TWebBrowser(parent);
        // The main window's name for the control.
        browser->setObjectName(QStringLiteral("WebBrowser"));
        return {browser, browser};
    }
};

} // namespace

WebBackEnd &webBackEnd()
{
    static TWebBackEnd backEnd;
    return backEnd;
}

extern "C" Q_DECL_EXPORT WebBackEnd *sheafline_web_backend()
{
    return &webBackEnd();
}
