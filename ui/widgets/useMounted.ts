// For views whose AI exchange may outlive them: a streamed piece or a late failure must not
// touch the state of a view that is gone.
import { useEffect, useRef, type MutableRefObject } from 'react';

/** A ref that holds true while the view is shown. */
export function useMounted(): MutableRefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
