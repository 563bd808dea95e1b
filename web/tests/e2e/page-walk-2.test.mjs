// The page walk's second half (see page-walk.mjs).
import { walk } from './page-walk.mjs';

walk(1, 2);
