#include "Classes/view/UIModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/view/Zy2DMatrix.h"
#include "Classes/view/ZyAnimation.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(UIModule, [](ClassBuilder<UIModule>& c) {
    c.kind(KindModule).defaultFactory().method("createAnimation:", &UIModule::createAnimation);
})

void UIModule::startup() {
    ZyModule::startup();
    setFactoryClass("create2DMatrix", Zy2DMatrix::staticClassInfo());
}

Value UIModule::createAnimation(const Value& args) {
    EvaluatorRef context = pageContext();
    return Value(ZyAnimation::createFromArguments(args, context.get()));
}

} // namespace zy
