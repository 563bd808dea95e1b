// The page walk's first half (see page-walk.mjs).
import { walk } from './page-walk.mjs';

walk(0, 2);
