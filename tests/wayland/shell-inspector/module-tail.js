
export default class InspectorExtension extends Extension {
    enable() {
        this._inspector = new Inspector();
        this._inspector.enable();
    }

    disable() {
        this._inspector.disable();
        this._inspector = null;
    }
}
