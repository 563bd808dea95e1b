/// <reference types="vite/client" />
declare const __TIDE_WITH_MOCK__: boolean;
